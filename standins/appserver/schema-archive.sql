-- Archive database TRAMOS of the local stand-in application server:
-- lots of digital documents sent by the e-documents window.
-- Ids come from the SEQUENCES table; the client never lets the server number a row.

-- Next value of each server sequence of the archive database (read through getID).
CREATE TABLE IF NOT EXISTS SEQUENCES (
    NAME TEXT PRIMARY KEY,
    NEXT_VALUE INTEGER NOT NULL
);

-- The firm's departments that receive documents (id 2 takes bank files and PDF).
CREATE TABLE IF NOT EXISTS DEPARTAMENTO (
    DEP_ID INTEGER PRIMARY KEY,
    DEP_DESCRICAO VARCHAR(30) COLLATE PTBR
);

-- Protocol numbers handed out to lots (17 digits), with the moment they were generated.
CREATE TABLE IF NOT EXISTS PROTOCOLO (
    PROT_NUMERO VARCHAR(20) COLLATE PTBR PRIMARY KEY,
    PROT_DATA DATETIME
);

-- Lots of documents sent by a company, pending ("P") until the firm receives them ("R").
CREATE TABLE IF NOT EXISTS LOTES_DOC (
    LTSDOC_ID INTEGER PRIMARY KEY,
    LTSDOC_FK_PROTOCOLO VARCHAR(20) COLLATE PTBR,
    LTSDOC_DATA_POSTAGEM DATETIME,
    LTSDOC_ID_EMP_TARV INTEGER,
    LTSDOC_ID_USU_TARV INTEGER,
    LTSDOC_NOME_USU_TARV VARCHAR(50) COLLATE PTBR,
    LTSDOC_SITUACAO VARCHAR(1) COLLATE PTBR,
    LTSDOC_HASH VARCHAR(250) COLLATE PTBR,
    LTSDOC_DATA_RECEBIMENTO DATETIME,
    LTSDOC_USU_VESK VARCHAR(50) COLLATE PTBR
);

-- Departments a lot is addressed to.
CREATE TABLE IF NOT EXISTS LOTES_DEPARTAMENTO (
    LTDEP_ID INTEGER PRIMARY KEY,
    LTDEP_FK_LOES INTEGER,
    LTDEP_FK_DEP INTEGER
);

-- Files of a lot, one row per file, under the lot's department row.
CREATE TABLE IF NOT EXISTS LOTES_ARQUIVOS (
    ARQ_ID INTEGER PRIMARY KEY,
    ARQ_FK_LOTES_DEP INTEGER,
    ARQ_NOME_ARQUIVO VARCHAR(100) COLLATE PTBR,
    ARQ_EXT_ARQUIVO VARCHAR(5) COLLATE PTBR,
    ARQ_ARQUIVO BLOB,
    ARQ_DATA_CONFIRMACAO DATETIME,
    ARQ_USUARIO_VESK VARCHAR(50) COLLATE PTBR
);
