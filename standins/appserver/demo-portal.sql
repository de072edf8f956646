-- Zededa in the demo: it reads the portal's page only for a company whose web services are in
-- production, and opens the maker's page for the others. Comércio Alfa stays in homologation for
-- the consultation; Transportes Beta S.A. (company 2) is in production, with one received NF-e of
-- last month that the management window hands to Zededa. Its ciência is in, so the management
-- window's default filter ("Sem Manifestação / Ciência") lists it.

UPDATE CONFIGURACAO SET CONFIG_AMBIENTE_WEBSERVICE = 'P' WHERE CONFIG_FK_EMP = 2;

INSERT INTO NFE (NFE_ID, NFE_FK_EMPRESA, NFE_TIPO, NFE_CHAVE, NFE_NUMERO, NFE_SERIE, NFE_DATA_EMISSAO,
                 NFE_DATA_CADASTRO, NFE_CNPJ_EMIT, NFE_RAZAO_EMIT, NFE_VALOR, NFE_SITUACAO, NFE_SIT_MANIFESTO,
                 NFE_REL_PROD, NFE_SIT_NF_VESK, NFE_FK_CONDPGTO, NFE_TOMADOR_CTE)
VALUES (9501, 2, 'N', '35261111222333000181550010000088011000088019', '8801', '1',
        datetime('now', 'localtime', 'start of month', '-1 months', '+4 days', '+10 hours'),
        datetime('now', 'localtime', 'start of month', '-1 months', '+5 days'),
        '11222333000181', 'Comércio Alfa Ltda', 3480.0, 'A', 'C', NULL, NULL, NULL, NULL);
