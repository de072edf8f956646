-- Registrations of Comércio Alfa Ltda (company 1) that the windows need on their first use: item
-- types (the product types of the product forms), cost centres, products with the suppliers' codes
-- related to them, two more profiles with a user each, and the ids drawn next above the ones used
-- here. Loaded after demo.sql.

-- ---------------------------------------------------------------------------
-- Item types, maintained by the firm (no sequence: new ones come from the firm)
-- ---------------------------------------------------------------------------

INSERT INTO TIPO_ITEM (TP_ID, TP_DESCRICAO) VALUES (1, 'Mercadoria para revenda');
INSERT INTO TIPO_ITEM (TP_ID, TP_DESCRICAO) VALUES (2, 'Matéria-prima');
INSERT INTO TIPO_ITEM (TP_ID, TP_DESCRICAO) VALUES (3, 'Uso e consumo');
INSERT INTO TIPO_ITEM (TP_ID, TP_DESCRICAO) VALUES (4, 'Ativo imobilizado');
INSERT INTO TIPO_ITEM (TP_ID, TP_DESCRICAO) VALUES (5, 'Embalagem');

-- ---------------------------------------------------------------------------
-- Cost centres: three active, one inactive
-- ---------------------------------------------------------------------------

INSERT INTO CENTRO_CUSTO (CC_ID, CC_FK_EMPRESA, CC_DESCRICAO, CC_CODIGO, CC_DATA_CADASTRO, CC_FK_USUARIO, CC_SITUACAO)
VALUES (1, 1, 'Administrativo', '001', datetime('now', 'localtime', '-90 days'), 2, 'A'),
       (2, 1, 'Comercial', '002', datetime('now', 'localtime', '-90 days'), 2, 'A'),
       (3, 1, 'Logística', '003', datetime('now', 'localtime', '-60 days'), 2, 'A'),
       (4, 1, 'Filial Centro (encerrada)', '004', datetime('now', 'localtime', '-400 days'), 2, 'I');

-- ---------------------------------------------------------------------------
-- Products, the suppliers of the received notes and the relations of their codes
-- ---------------------------------------------------------------------------

INSERT INTO PRODUTOS (PROD_ID, PROD_FK_EMPRESA, PROD_CODIGO, PROD_DESCRICAO, PROD_FK_TIPO_ITEM, PROD_NCM,
                      PROD_UNIDADE, PROD_FK_USUARIO, PROD_INTEGRADO)
VALUES (1, 1, 'PAP-A4', 'Papel sulfite A4 75 g', 3, '48025610', 'CX', 2, 'S'),
       (2, 1, 'CAN-AZ', 'Caneta esferográfica azul', 3, '96081000', 'UN', 2, 'S'),
       (3, 1, 'CX-PAP', 'Caixa de papelão 40x30x20', 5, '48191000', 'UN', 2, 'N'),
       (4, 1, 'MON-24', 'Monitor 24 polegadas', 4, '85285200', 'UN', 2, 'N');

INSERT INTO FORNECEDOR (FORNEC_ID, FORNEC_FK_EMPRESA, FORNEC_CNPJ, FORNEC_RAZAO)
VALUES (1, 1, '45997418000153', 'Fornecedor Gama Ltda'),
       (2, 1, '08723419000172', 'Distribuidora D''Ávila & Filhos');

INSERT INTO RELACAO_PROD_FORNEC (RELPF_ID, RELPF_FK_EMPRESA, RELPF_FK_PRODUTO, RELPF_FK_FORNECEDOR,
                                 RELPF_COD_PRODUTO, RELPF_DESCRICAO_PRODUTO, RELPF_UNID, RELPF_INTEGRADO)
VALUES (1, 1, 1, 1, 'G-11', 'Papel A4 (resma)', 'CX', 'S'),
       (2, 1, 2, 1, 'G-20', 'Caneta azul (cx c/ 50)', 'CX', 'S'),
       (3, 1, 3, 2, 'DA-7001', 'Caixa papelão média', 'UN', 'N'),
       (4, 1, 4, 2, 'DA-9100', 'Monitor LED 24"', 'UN', 'N');

-- ---------------------------------------------------------------------------
-- Profiles of Comércio Alfa besides "Completo", and a user under each (password "demo123": the
-- stored text of usuario@alfa.demo, the cipher being independent of the account)
-- ---------------------------------------------------------------------------

-- "Fiscal": works the received and issued documents, items, products and cost centres; no
-- company, user, configuration or profile registration.
INSERT INTO PERFIL_USUARIO (PERF_ID, PERF_DESCRICAO, PERF_FK_EMPRESA) VALUES (2, 'Fiscal', 1);
INSERT INTO PERFIL_USUARIO_DIREITO (PUD_FK_PERFIL_USUARIO, PUD_FK_OPCAO_PROGRAMA, PUD_PERMISSAO_ACESSAR, PUD_PERMISSAO_EDITAR)
VALUES (2, 1, 'S', 'S'), (2, 2, 'S', 'S'), (2, 3, 'S', 'S'), (2, 4, 'S', 'S'), (2, 5, 'S', 'S'),
       (2, 6, 'N', 'N'), (2, 7, 'N', 'N'), (2, 8, 'N', 'N'), (2, 9, 'S', 'S'), (2, 10, 'N', 'N'),
       (2, 11, 'S', 'S');

-- "Consulta": sees every window, changes nothing.
INSERT INTO PERFIL_USUARIO (PERF_ID, PERF_DESCRICAO, PERF_FK_EMPRESA) VALUES (3, 'Consulta', 1);
INSERT INTO PERFIL_USUARIO_DIREITO (PUD_FK_PERFIL_USUARIO, PUD_FK_OPCAO_PROGRAMA, PUD_PERMISSAO_ACESSAR, PUD_PERMISSAO_EDITAR)
VALUES (3, 1, 'S', 'N'), (3, 2, 'S', 'N'), (3, 3, 'S', 'N'), (3, 4, 'S', 'N'), (3, 5, 'S', 'N'),
       (3, 6, 'S', 'N'), (3, 7, 'S', 'N'), (3, 8, 'S', 'N'), (3, 9, 'S', 'N'), (3, 10, 'S', 'N'),
       (3, 11, 'S', 'N');

INSERT INTO KV_USUARIO (KVUSU_ID, KVUSU_EMAIL, KVUSU_ADMIN, KVUSU_SITUACAO, KVUSU_NOME, KVUSU_SENHA,
                        KVUSU_LIBERADO, KVUSU_FK_USUARIO, KVUSU_FUNCIONARIO_VESK)
VALUES (3, 'fiscal@alfa.demo', 'S', 'A', 'Fiscal Alfa', '3CF43BDA3C0856E0', 'S', 1, 'N'),
       (4, 'consulta@alfa.demo', 'S', 'A', 'Consulta Alfa', '3CF43BDA3C0856E0', 'S', 1, 'N');

INSERT INTO USUARIO_EMPRESA (USUEMP_ID, USUEMP_FK_USUARIO, USUEMP_FK_EMPRESA, USUEMP_PERMISSAO_ACESSO,
                             USUEMP_DATA_LIMITE, USUEMP_DOC_DIGITAIS_ACESSO, USUEMP_FK_PERFIL_USUARIO)
VALUES (4, 3, 1, 'T', NULL, 'T', 2),
       (5, 4, 1, 'T', NULL, 'T', 3);

-- ---------------------------------------------------------------------------
-- Sequences: the next id drawn lies above the ids used here and in the other demo files
-- ---------------------------------------------------------------------------

UPDATE SEQUENCES SET NEXT_VALUE = 5 WHERE NAME = 'GERA_ID_CENTRO_CUSTO';
UPDATE SEQUENCES SET NEXT_VALUE = 5 WHERE NAME = 'GERA_ID_PRODUTO';
UPDATE SEQUENCES SET NEXT_VALUE = 3 WHERE NAME = 'GERA_ID_FORNECEDOR';
UPDATE SEQUENCES SET NEXT_VALUE = 5 WHERE NAME = 'GERA_ID_REL_PF';
UPDATE SEQUENCES SET NEXT_VALUE = 4 WHERE NAME = 'S_PERFIL_USUARIO';
UPDATE SEQUENCES SET NEXT_VALUE = 5 WHERE NAME = 'GERA_ID_USUARIO';
UPDATE SEQUENCES SET NEXT_VALUE = 6 WHERE NAME = 'GERA_ID_USUARIO_EMPRESA';
