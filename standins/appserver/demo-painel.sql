-- Figures for the dashboard of Comércio Alfa Ltda (company 1), dated in the current month so that
-- the month counts show them whenever the demo or a test runs. Its pending downloads are keys of
-- notes of the SEFAZ stand-in's ledger, known only once the ledger is made: the demo's set-up writes
-- them (tools/demo-pendentes).

INSERT INTO NFE (NFE_ID, NFE_FK_EMPRESA, NFE_TIPO, NFE_CHAVE, NFE_NUMERO, NFE_SERIE, NFE_DATA_EMISSAO,
                 NFE_CNPJ_EMIT, NFE_RAZAO_EMIT, NFE_VALOR, NFE_SIT_MANIFESTO)
VALUES (9001, 1, 'N', '35261211222333000181550010000010011000010010', '1001', '1',
        datetime('now', 'localtime', 'start of month'), '45997418000153', 'Fornecedor Gama Ltda', 150.0, 'S'),
       (9002, 1, 'N', '35261211222333000181550010000010021000010020', '1002', '1',
        datetime('now', 'localtime', 'start of month'), '45997418000153', 'Fornecedor Gama Ltda', 90.5, NULL),
       (9003, 1, 'N', '35261211222333000181550010000010031000010030', '1003', '1',
        datetime('now', 'localtime', 'start of month'), '45997418000153', 'Fornecedor Gama Ltda', 12.0, 'C'),
       (9004, 1, 'C', '35261211222333000181570010000020011000020010', '2001', '1',
        datetime('now', 'localtime', 'start of month'), '45997418000153', 'Transportes Beta S.A.', 300.0, NULL),
       (9005, 1, 'N', '35251211222333000181550010000009991000009990', '999', '1',
        '2025-01-15 10:00:00', '45997418000153', 'Fornecedor Gama Ltda', 10.0, 'S');

INSERT INTO NF_SAIDA (NFSAIDA_ID, NFSAIDA_FK_EMPRESA, NFSAIDA_NUMERO, NFSAIDA_SERIE, NFSAIDA_DATA_EMISSAO,
                      NFSAIDA_INTEGRADO)
VALUES (9101, 1, 4711, '1', datetime('now', 'localtime', 'start of month'), 'S'),
       (9102, 1, 4712, '1', datetime('now', 'localtime', 'start of month'), 'N');

INSERT INTO EMPRESA_CONSULTA_SEFAZ (CONS_FK_EMPRESA, CONS_DTHR_CONSULTA_SEFAZ, CONS_FK_KV_USUARIO)
VALUES (1, '2022-11-07 10:00:00', 2);
