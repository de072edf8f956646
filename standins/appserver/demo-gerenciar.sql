-- Received NF-e and CT-e of Comércio Alfa Ltda (company 1) for the DF-e management window, dated in
-- the two months before the current one so that the window's default range lists them.

INSERT INTO CON_PAGTO (CPGTO_ID, CPGTO_CODIGO, CPGTO_DESCRICAO) VALUES (9301, '001', 'À VISTA');

INSERT INTO NFE (NFE_ID, NFE_FK_EMPRESA, NFE_TIPO, NFE_CHAVE, NFE_NUMERO, NFE_SERIE, NFE_DATA_EMISSAO,
                 NFE_DATA_CADASTRO, NFE_CNPJ_EMIT, NFE_RAZAO_EMIT, NFE_VALOR, NFE_SITUACAO, NFE_SIT_MANIFESTO,
                 NFE_REL_PROD, NFE_SIT_NF_VESK, NFE_FK_CONDPGTO, NFE_TOMADOR_CTE)
VALUES (9311, 1, 'N', '35261145997418000153550010000031011000031010', '3101', '1',
        datetime('now', 'localtime', 'start of month', '-2 months', '+3 days', '+10 hours'),
        datetime('now', 'localtime', 'start of month', '-2 months', '+4 days'),
        '45997418000153', 'Fornecedor Gama Ltda', 1520.4, 'A', 'S', 'S', 'P', 9301, NULL),
       (9312, 1, 'N', '35261145997418000153550010000031021000031020', '3102', '1',
        datetime('now', 'localtime', 'start of month', '-2 months', '+12 days', '+9 hours'),
        datetime('now', 'localtime', 'start of month', '-2 months', '+12 days', '+11 hours'),
        '45997418000153', 'Fornecedor Gama Ltda', 284.9, 'A', 'C', 'N', 'C', NULL, NULL),
       (9313, 1, 'N', '35261108723419000172550010000007771000007770', '777', '2',
        datetime('now', 'localtime', 'start of month', '-1 months', '+1 days', '+15 hours'),
        datetime('now', 'localtime', 'start of month', '-1 months', '+2 days'),
        '08723419000172', 'Distribuidora D''Ávila & Filhos', 12999.0, 'A', 'S', NULL, NULL, NULL, NULL),
       (9314, 1, 'N', '35261108723419000172550010000007781000007780', '778', '2',
        datetime('now', 'localtime', 'start of month', '-1 months', '+8 days', '+8 hours'),
        datetime('now', 'localtime', 'start of month', '-1 months', '+8 days', '+9 hours'),
        '08723419000172', 'Distribuidora D''Ávila & Filhos', 75.0, 'C', 'S', NULL, NULL, NULL, NULL),
       (9321, 1, 'C', '35261145997418000153570010000045011000045010', '4501', '1',
        datetime('now', 'localtime', 'start of month', '-2 months', '+5 days', '+7 hours'),
        datetime('now', 'localtime', 'start of month', '-2 months', '+5 days', '+9 hours'),
        '45997418000153', 'Transportes Beta S.A.', 830.0, 'A', 'S', NULL, NULL, NULL, 'S'),
       (9322, 1, 'C', '35261145997418000153570010000045021000045020', '4502', '1',
        datetime('now', 'localtime', 'start of month', '-1 months', '+10 days', '+14 hours'),
        datetime('now', 'localtime', 'start of month', '-1 months', '+10 days', '+16 hours'),
        '45997418000153', 'Transportes Beta S.A.', 412.3, 'A', 'A', NULL, NULL, NULL, 'N');

INSERT INTO NFE_PROD (NFPROD_ID, NFPROD_FK_NFE, NFPROD_CODPROD_EMIT, NFPROD_DESCPROD_EMIT, NFPROD_CFOP,
                      NFPROD_QTDE, NFPROD_VALOR_UNITARIO, NFPROD_VALOR_TOTAL, NFPROD_FK_TIPO_ITEM)
VALUES (9331, 9311, 'G-10', 'Papel A4 (caixa)', '5102', 20, 76.02, 1520.4, NULL),
       (9332, 9313, 'DA-7001', 'Caixa papelão média', '5102', 300, 4.33, 1299.0, NULL),
       (9333, 9313, 'DA-8800', 'Fita adesiva transparente 48 mm', '5102', 1000, 11.7, 11700.0, NULL);
