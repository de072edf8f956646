-- Demonstration data of the local stand-in application server (main database).
-- Loaded once, after schema-main.sql and sequences.sql, into a fresh database:
-- the plain INSERTs stop on a database that already holds these rows.
--
-- What it gives:
--   * two accounts that can log in, both with the password "demo123":
--       suporte@tarvelin.demo  the firm's staff (sees every active company, every right);
--       usuario@alfa.demo      a client user, linked to Comércio Alfa Ltda only,
--                              under the profile "Completo" (every option, access and edit);
--   * two active companies, Comércio Alfa Ltda (São Paulo, SP) and
--     Transportes Beta S.A. (Belo Horizonte, MG), without digital certificate,
--     each with its configuration row (homologation, NSU counters at 0);
--   * the eleven program options that profiles grant rights on.
--
-- Stored passwords are the program's text cipher (mode "E") of the password under
-- the installation key "Tarvelin"; the first hex pair is the seed (0x5A and 0x3C
-- here, so the file never changes).

-- ---------------------------------------------------------------------------
-- States and municipalities (ids are the IBGE codes)
-- ---------------------------------------------------------------------------

INSERT INTO UF (UF_ID, UF_SIGLA) VALUES (35, 'SP');
INSERT INTO UF (UF_ID, UF_SIGLA) VALUES (31, 'MG');
INSERT INTO UF (UF_ID, UF_SIGLA) VALUES (12, 'AC');

INSERT INTO MUNICIPIOS_IBGE (MI_ID, MI_NOME, MI_CODIGO, MI_FK_UF) VALUES (3550308, 'São Paulo', '3550308', 35);
INSERT INTO MUNICIPIOS_IBGE (MI_ID, MI_NOME, MI_CODIGO, MI_FK_UF) VALUES (3106200, 'Belo Horizonte', '3106200', 31);
INSERT INTO MUNICIPIOS_IBGE (MI_ID, MI_NOME, MI_CODIGO, MI_FK_UF) VALUES (1200203, 'Cruzeiro do Sul', '1200203', 12);

-- ---------------------------------------------------------------------------
-- User accounts: active ("A") and released ("S"), password "demo123"
-- ---------------------------------------------------------------------------

INSERT INTO KV_USUARIO (KVUSU_ID, KVUSU_EMAIL, KVUSU_ADMIN, KVUSU_SITUACAO, KVUSU_NOME, KVUSU_SENHA,
                        KVUSU_LIBERADO, KVUSU_FK_USUARIO, KVUSU_FUNCIONARIO_VESK)
VALUES (1, 'suporte@tarvelin.demo', 'S', 'A', 'Suporte Tarvelin', '5AEA31EC2A3E1C26', 'S', 1, 'S');

INSERT INTO KV_USUARIO (KVUSU_ID, KVUSU_EMAIL, KVUSU_ADMIN, KVUSU_SITUACAO, KVUSU_NOME, KVUSU_SENHA,
                        KVUSU_LIBERADO, KVUSU_FK_USUARIO, KVUSU_FUNCIONARIO_VESK)
VALUES (2, 'usuario@alfa.demo', 'S', 'A', 'Usuário Alfa', '3CF43BDA3C0856E0', 'S', 1, 'N');

-- ---------------------------------------------------------------------------
-- Companies: active, client of the firm, NF-e and CT-e layouts 4.00, no certificate; Comércio Alfa
-- in Cruzeiro do Sul (AC), whose service notes Betha answers, with its municipal registration
-- ---------------------------------------------------------------------------

INSERT INTO EMPRESA (EMP_ID, EMP_RAZAO, EMP_CNPJ, EMP_FK_UF, EMP_CERTIFICADO, EMP_SITUACAO, EMP_FK_CIDADE,
                     EMP_CLIENTE_VESK, EMP_VERSAO_SCHEMA, EMP_VERSAO_SHEMA_CTE, EMP_INSC_MUNICIPAL, EMP_CNAE,
                     EMP_NOME_ARQUIVO, EMP_DATA_VENC_CERT, EMP_FK_USUARIO, EMP_SENHA_CERTIFICADO, EMP_VERSAO)
VALUES (1, 'Comércio Alfa Ltda', '11222333000181', 12, '', 'A', 1200203,
        'S', '4.00', '4.00', '0012345', '',
        '', NULL, 1, '', '6.50');

INSERT INTO EMPRESA (EMP_ID, EMP_RAZAO, EMP_CNPJ, EMP_FK_UF, EMP_CERTIFICADO, EMP_SITUACAO, EMP_FK_CIDADE,
                     EMP_CLIENTE_VESK, EMP_VERSAO_SCHEMA, EMP_VERSAO_SHEMA_CTE, EMP_INSC_MUNICIPAL, EMP_CNAE,
                     EMP_NOME_ARQUIVO, EMP_DATA_VENC_CERT, EMP_FK_USUARIO, EMP_SENHA_CERTIFICADO, EMP_VERSAO)
VALUES (2, 'Transportes Beta S.A.', '45997418000153', 31, '', 'A', 3106200,
        'S', '4.00', '4.00', '', '',
        '', NULL, 1, '', '6.50');

-- Integration switches, as a company registration leaves them.
INSERT INTO INTEGRACAO (INTEG_FK_EMPRESA, INTEG_PRODUTO, INTEG_FORNECEDOR, INTEG_RELACAO) VALUES (1, 'S', 'S', 'S');
INSERT INTO INTEGRACAO (INTEG_FK_EMPRESA, INTEG_PRODUTO, INTEG_FORNECEDOR, INTEG_RELACAO) VALUES (2, 'S', 'S', 'S');

-- ---------------------------------------------------------------------------
-- Company configuration: homologation web services, NSU counters at 0,
-- Windows certificate store, no cost centres, no supplier-XML folder.
-- No EMPRESA_CONSULTA_SEFAZ row: neither company has been consulted yet.
-- ---------------------------------------------------------------------------

INSERT INTO CONFIGURACAO (CONFIG_FK_EMP, CONFIG_USAR_CAPICOM, CONFIG_AMBIENTE_WEBSERVICE, CONFIG_ULT_NSU, CONFIG_UTL_NSU_CTE,
                          CONFIG_USAR_CENTRO_CUSTO, CONFIG_TIPO_CENTRO_CUSTO, CONFIG_FK_USUARIO, CONFIG_RELACAO_PROD_DESC,
                          CONFIG_USA_CERTIF_BD, CONFIG_PROXY_PORTA, CONFIG_INTERVALO_CONSUL, CONFIG_DATA_INICIO_CONSULTA,
                          CONFIG_NAO_EXIBIR_ESTOQUE, CONFIG_PATH_GRAVAR_XML_ENT, CONFIG_REL_PROD_COD_FORNECEDOR,
                          CONFIG_HORA_CONSULTA, CONFIG_DATA_CONSULTA)
VALUES (1, 'N', 'H', 0, 0,
        'N', 'P', 1, 'N',
        'N', 0, 0, NULL,
        'N', '', 'N',
        '', NULL);

INSERT INTO CONFIGURACAO (CONFIG_FK_EMP, CONFIG_USAR_CAPICOM, CONFIG_AMBIENTE_WEBSERVICE, CONFIG_ULT_NSU, CONFIG_UTL_NSU_CTE,
                          CONFIG_USAR_CENTRO_CUSTO, CONFIG_TIPO_CENTRO_CUSTO, CONFIG_FK_USUARIO, CONFIG_RELACAO_PROD_DESC,
                          CONFIG_USA_CERTIF_BD, CONFIG_PROXY_PORTA, CONFIG_INTERVALO_CONSUL, CONFIG_DATA_INICIO_CONSULTA,
                          CONFIG_NAO_EXIBIR_ESTOQUE, CONFIG_PATH_GRAVAR_XML_ENT, CONFIG_REL_PROD_COD_FORNECEDOR,
                          CONFIG_HORA_CONSULTA, CONFIG_DATA_CONSULTA)
VALUES (2, 'N', 'H', 0, 0,
        'N', 'P', 1, 'N',
        'N', 0, 0, NULL,
        'N', '', 'N',
        '', NULL);

-- ---------------------------------------------------------------------------
-- Program options (named after the main window's tiles) and the profile "Completo"
-- ---------------------------------------------------------------------------

INSERT INTO OPCAO_PROGRAMA (OPP_ID, OPP_DESCRICAO) VALUES (1, 'Consultar DF-e');
INSERT INTO OPCAO_PROGRAMA (OPP_ID, OPP_DESCRICAO) VALUES (2, 'Gerenciar DF-e');
INSERT INTO OPCAO_PROGRAMA (OPP_ID, OPP_DESCRICAO) VALUES (3, 'DF-e Emitidos');
INSERT INTO OPCAO_PROGRAMA (OPP_ID, OPP_DESCRICAO) VALUES (4, 'Relação Itens');
INSERT INTO OPCAO_PROGRAMA (OPP_ID, OPP_DESCRICAO) VALUES (5, 'E-Documentos Vesk');
INSERT INTO OPCAO_PROGRAMA (OPP_ID, OPP_DESCRICAO) VALUES (6, 'Gerenciar Empresa');
INSERT INTO OPCAO_PROGRAMA (OPP_ID, OPP_DESCRICAO) VALUES (7, 'Gerenciar Usuário');
INSERT INTO OPCAO_PROGRAMA (OPP_ID, OPP_DESCRICAO) VALUES (8, 'Configuração do Sistema');
INSERT INTO OPCAO_PROGRAMA (OPP_ID, OPP_DESCRICAO) VALUES (9, 'Relacionamento Produtos');
INSERT INTO OPCAO_PROGRAMA (OPP_ID, OPP_DESCRICAO) VALUES (10, 'Perfil do Usuário');
INSERT INTO OPCAO_PROGRAMA (OPP_ID, OPP_DESCRICAO) VALUES (11, 'Centro de Custo');

-- A profile belongs to one company: "Completo" is Comércio Alfa's.
INSERT INTO PERFIL_USUARIO (PERF_ID, PERF_DESCRICAO, PERF_FK_EMPRESA) VALUES (1, 'Completo', 1);

INSERT INTO PERFIL_USUARIO_DIREITO (PUD_FK_PERFIL_USUARIO, PUD_FK_OPCAO_PROGRAMA, PUD_PERMISSAO_ACESSAR, PUD_PERMISSAO_EDITAR) VALUES (1, 1, 'S', 'S');
INSERT INTO PERFIL_USUARIO_DIREITO (PUD_FK_PERFIL_USUARIO, PUD_FK_OPCAO_PROGRAMA, PUD_PERMISSAO_ACESSAR, PUD_PERMISSAO_EDITAR) VALUES (1, 2, 'S', 'S');
INSERT INTO PERFIL_USUARIO_DIREITO (PUD_FK_PERFIL_USUARIO, PUD_FK_OPCAO_PROGRAMA, PUD_PERMISSAO_ACESSAR, PUD_PERMISSAO_EDITAR) VALUES (1, 3, 'S', 'S');
INSERT INTO PERFIL_USUARIO_DIREITO (PUD_FK_PERFIL_USUARIO, PUD_FK_OPCAO_PROGRAMA, PUD_PERMISSAO_ACESSAR, PUD_PERMISSAO_EDITAR) VALUES (1, 4, 'S', 'S');
INSERT INTO PERFIL_USUARIO_DIREITO (PUD_FK_PERFIL_USUARIO, PUD_FK_OPCAO_PROGRAMA, PUD_PERMISSAO_ACESSAR, PUD_PERMISSAO_EDITAR) VALUES (1, 5, 'S', 'S');
INSERT INTO PERFIL_USUARIO_DIREITO (PUD_FK_PERFIL_USUARIO, PUD_FK_OPCAO_PROGRAMA, PUD_PERMISSAO_ACESSAR, PUD_PERMISSAO_EDITAR) VALUES (1, 6, 'S', 'S');
INSERT INTO PERFIL_USUARIO_DIREITO (PUD_FK_PERFIL_USUARIO, PUD_FK_OPCAO_PROGRAMA, PUD_PERMISSAO_ACESSAR, PUD_PERMISSAO_EDITAR) VALUES (1, 7, 'S', 'S');
INSERT INTO PERFIL_USUARIO_DIREITO (PUD_FK_PERFIL_USUARIO, PUD_FK_OPCAO_PROGRAMA, PUD_PERMISSAO_ACESSAR, PUD_PERMISSAO_EDITAR) VALUES (1, 8, 'S', 'S');
INSERT INTO PERFIL_USUARIO_DIREITO (PUD_FK_PERFIL_USUARIO, PUD_FK_OPCAO_PROGRAMA, PUD_PERMISSAO_ACESSAR, PUD_PERMISSAO_EDITAR) VALUES (1, 9, 'S', 'S');
INSERT INTO PERFIL_USUARIO_DIREITO (PUD_FK_PERFIL_USUARIO, PUD_FK_OPCAO_PROGRAMA, PUD_PERMISSAO_ACESSAR, PUD_PERMISSAO_EDITAR) VALUES (1, 10, 'S', 'S');
INSERT INTO PERFIL_USUARIO_DIREITO (PUD_FK_PERFIL_USUARIO, PUD_FK_OPCAO_PROGRAMA, PUD_PERMISSAO_ACESSAR, PUD_PERMISSAO_EDITAR) VALUES (1, 11, 'S', 'S');

-- ---------------------------------------------------------------------------
-- Links of accounts to companies
-- ---------------------------------------------------------------------------

-- The client user works with Comércio Alfa only, under "Completo", seeing all e-documents ("T").
INSERT INTO USUARIO_EMPRESA (USUEMP_ID, USUEMP_FK_USUARIO, USUEMP_FK_EMPRESA, USUEMP_PERMISSAO_ACESSO,
                             USUEMP_DATA_LIMITE, USUEMP_DOC_DIGITAIS_ACESSO, USUEMP_FK_PERFIL_USUARIO)
VALUES (1, 2, 1, 'T', NULL, 'T', 1);

-- Staff see every active company without a link; these links, without a profile (staff get
-- every right anyway), only let the company registration list both companies for them.
INSERT INTO USUARIO_EMPRESA (USUEMP_ID, USUEMP_FK_USUARIO, USUEMP_FK_EMPRESA, USUEMP_PERMISSAO_ACESSO,
                             USUEMP_DATA_LIMITE, USUEMP_DOC_DIGITAIS_ACESSO, USUEMP_FK_PERFIL_USUARIO)
VALUES (2, 1, 1, 'T', NULL, 'T', NULL);
INSERT INTO USUARIO_EMPRESA (USUEMP_ID, USUEMP_FK_USUARIO, USUEMP_FK_EMPRESA, USUEMP_PERMISSAO_ACESSO,
                             USUEMP_DATA_LIMITE, USUEMP_DOC_DIGITAIS_ACESSO, USUEMP_FK_PERFIL_USUARIO)
VALUES (3, 1, 2, 'T', NULL, 'T', NULL);

-- ---------------------------------------------------------------------------
-- Sequences: the next id drawn lies above the ids used here
-- ---------------------------------------------------------------------------

UPDATE SEQUENCES SET NEXT_VALUE = 3 WHERE NAME = 'GERA_ID_EMPRESA';
UPDATE SEQUENCES SET NEXT_VALUE = 3 WHERE NAME = 'GERA_ID_USUARIO';
UPDATE SEQUENCES SET NEXT_VALUE = 4 WHERE NAME = 'GERA_ID_USUARIO_EMPRESA';
UPDATE SEQUENCES SET NEXT_VALUE = 2 WHERE NAME = 'S_PERFIL_USUARIO';

-- The firm's departments that receive digital documents in the archive (2 takes bank files).
INSERT OR IGNORE INTO TRAMOS.DEPARTAMENTO (DEP_ID, DEP_DESCRICAO) VALUES (1, 'CONTABIL');
INSERT OR IGNORE INTO TRAMOS.DEPARTAMENTO (DEP_ID, DEP_DESCRICAO) VALUES (2, 'FINANCEIRO');
INSERT OR IGNORE INTO TRAMOS.DEPARTAMENTO (DEP_ID, DEP_DESCRICAO) VALUES (3, 'FISCAL');
INSERT OR IGNORE INTO TRAMOS.DEPARTAMENTO (DEP_ID, DEP_DESCRICAO) VALUES (4, 'PESSOAL');
