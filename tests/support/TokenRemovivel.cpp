// A PKCS#11 module for tests that stands in front of the SoftHSM2 module holding the test token
// (TARVELIN_TOKEN_MODULO names it) and passes every call on, except that while the file named by
// TARVELIN_TOKEN_RETIRADO exists the token answers as one pulled out of its reader: every call that
// would reach it fails with the PKCS#11 code the file holds, in hexadecimal ("32" device removed,
// "82" object handle invalid, as real readers answer). When the code is followed by " listado" the
// token stays in its reader instead: listed in its slot with its objects, only the signatures with its
// key fail with that code, as a token answers whose sessions or key handles went invalid (a card
// pulled and put back, a reader reset, SoftHSM2 losing its token folder). Deleting the file puts the
// token back with its sessions and login as they were, so one test program can pull it out as often
// as its tests need. "reposto N" puts it back as a real card comes back after being pulled out or
// after its reader was reset: the sessions opened before the N-th such reset are closed, so they
// answer CKR_SESSION_HANDLE_INVALID for good (and with the last of them the login and the key handles
// found through them go, as SoftHSM2 drops them), while sessions opened since work. N only grows
// within a test program. The sessions it sees open are counted for the tests
// (tarvelin_sessoes_abertas), so a test can tell whether what it does leaves sessions behind, and so
// are the logins sent to the token (tarvelin_logins).
//
// The file named by TARVELIN_TOKEN_FALHAS fails one slot, or the module, while it exists, one fault
// a line: "outro-leitor infotoken C" lists another reader after the token's slots, whose token
// answers C_GetTokenInfo with the code C (hexadecimal), as a reader with a card error does;
// "outro-leitor sessao C" lists that reader with a token that answers, but refuses every session with
// the code C (a card pulled between listing and use, the session limit); "lista C" makes
// C_GetSlotList answer C, as an entry point not initialised for its caller does.

#include <p11-kit/pkcs11.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

CK_FUNCTION_LIST_PTR real = nullptr;
CK_FUNCTION_LIST repassada{};

struct Estado {
    CK_RV codigo = CKR_OK; // CKR_OK while the token is in
    bool listado = false;  // out, but still listed with its objects
    unsigned reinicio = 0; // in again after that many resets
};

// The sessions opened through this module since the last reset and not closed, with their slots.
std::mutex sessoesMutex;
std::map<CK_SESSION_HANDLE, CK_SLOT_ID> sessoes;
unsigned reinicioAtual = 0;

// A reset not seen before ends, in the token, the sessions opened before it.
void acompanharReinicio(unsigned reinicio) {
    const std::lock_guard lock(sessoesMutex);
    if (reinicio <= reinicioAtual)
        return;
    reinicioAtual = reinicio;
    for (const auto& sessao : sessoes)
        real->C_CloseSession(sessao.first);
    sessoes.clear();
}

Estado estado() {
    Estado e;
    const char* arquivo = std::getenv("TARVELIN_TOKEN_RETIRADO");
    if (!arquivo)
        return e;
    std::FILE* f = std::fopen(arquivo, "r");
    if (!f)
        return e;
    char linha[64] = {};
    const bool lida = std::fgets(linha, sizeof linha, f) != nullptr;
    std::fclose(f);
    if (!lida)
        return e;
    unsigned reinicio = 0;
    if (std::sscanf(linha, "reposto %u", &reinicio) == 1) {
        e.reinicio = reinicio;
        acompanharReinicio(reinicio);
        return e;
    }
    unsigned long codigo = 0;
    char modo[16] = {};
    const int lidos = std::sscanf(linha, "%lx %15s", &codigo, modo);
    e.codigo = lidos < 1 || codigo == CKR_OK ? CKR_DEVICE_REMOVED : codigo;
    e.listado = lidos == 2 && std::strcmp(modo, "listado") == 0;
    return e;
}

// The code a call that would reach the token fails with while it is out; CKR_OK while it is in, and
// while it stays listed.
CK_RV retirado() {
    const Estado e = estado();
    return e.listado ? CKR_OK : e.codigo;
}

// The same for a signature with the token's key, which fails in both ways of being out.
CK_RV semChave() {
    return estado().codigo;
}

// The faults of one slot, or of the module, as the faults file tells them now.
struct Falhas {
    bool outroLeitor = false;   // the other reader is listed
    CK_RV infoOutro = CKR_OK;   // what its token info answers
    CK_RV sessaoOutro = CKR_OK; // what a session on it answers
    CK_RV lista = CKR_OK;       // what the slot list answers
};

Falhas falhas() {
    Falhas f;
    const char* arquivo = std::getenv("TARVELIN_TOKEN_FALHAS");
    std::FILE* in = arquivo ? std::fopen(arquivo, "r") : nullptr;
    if (!in)
        return f;
    char linha[64];
    while (std::fgets(linha, sizeof linha, in)) {
        unsigned long codigo = 0;
        if (std::sscanf(linha, "outro-leitor infotoken %lx", &codigo) == 1) {
            f.outroLeitor = true;
            f.infoOutro = codigo;
        } else if (std::sscanf(linha, "outro-leitor sessao %lx", &codigo) == 1) {
            f.outroLeitor = true;
            f.sessaoOutro = codigo;
        } else if (std::sscanf(linha, "lista %lx", &codigo) == 1)
            f.lista = codigo;
    }
    std::fclose(in);
    return f;
}

// The other reader's slot: no slot of SoftHSM2 has this number.
constexpr CK_SLOT_ID slotOutroLeitor = 0x7A4E0001;

void preencher(CK_UTF8CHAR* campo, std::size_t tamanho, const char* texto) {
    std::memset(campo, ' ', tamanho);
    std::memcpy(campo, texto, std::min(tamanho, std::strlen(texto)));
}

std::atomic<unsigned long> logins{0};

CK_RV GetSlotList(CK_BBOOL presentes, CK_SLOT_ID_PTR lista, CK_ULONG_PTR n) {
    const Falhas f = falhas();
    if (f.lista != CKR_OK)
        return f.lista;
    if (!f.outroLeitor)
        return real->C_GetSlotList(presentes, lista, n);
    CK_ULONG reais = 0;
    if (const CK_RV r = real->C_GetSlotList(presentes, nullptr, &reais))
        return r;
    if (!lista) {
        *n = reais + 1;
        return CKR_OK;
    }
    if (*n < reais + 1) {
        *n = reais + 1;
        return CKR_BUFFER_TOO_SMALL;
    }
    if (const CK_RV r = real->C_GetSlotList(presentes, lista, &reais))
        return r;
    lista[reais] = slotOutroLeitor;
    *n = reais + 1;
    return CKR_OK;
}

CK_RV GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info) {
    if (slot != slotOutroLeitor)
        return real->C_GetSlotInfo(slot, info);
    if (!falhas().outroLeitor)
        return CKR_SLOT_ID_INVALID;
    *info = CK_SLOT_INFO{};
    preencher(info->slotDescription, sizeof info->slotDescription, "outro leitor");
    preencher(info->manufacturerID, sizeof info->manufacturerID, "tarvelin");
    info->flags = CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE | CKF_HW_SLOT;
    return CKR_OK;
}

CK_RV GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
    if (slot == slotOutroLeitor) {
        const Falhas f = falhas();
        if (!f.outroLeitor)
            return CKR_SLOT_ID_INVALID;
        if (f.infoOutro != CKR_OK)
            return f.infoOutro;
        *info = CK_TOKEN_INFO{};
        preencher(info->label, sizeof info->label, "outra empresa");
        preencher(info->manufacturerID, sizeof info->manufacturerID, "tarvelin");
        preencher(info->model, sizeof info->model, "leitor");
        preencher(info->serialNumber, sizeof info->serialNumber, "0001");
        info->flags = CKF_TOKEN_INITIALIZED | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED;
        info->ulMaxSessionCount = CK_EFFECTIVELY_INFINITE;
        info->ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
        info->ulMaxPinLen = 8;
        info->ulMinPinLen = 4;
        return CKR_OK;
    }
    if (const CK_RV r = retirado())
        return r;
    return real->C_GetTokenInfo(slot, info);
}

CK_RV OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR app, CK_NOTIFY notify,
                  CK_SESSION_HANDLE_PTR session) {
    if (slot == slotOutroLeitor) {
        const Falhas f = falhas();
        return !f.outroLeitor            ? CKR_SLOT_ID_INVALID
               : f.sessaoOutro != CKR_OK ? f.sessaoOutro
                                         : CKR_DEVICE_ERROR;
    }
    if (const CK_RV r = retirado())
        return r;
    const CK_RV r = real->C_OpenSession(slot, flags, app, notify, session);
    if (r == CKR_OK) {
        const std::lock_guard lock(sessoesMutex);
        sessoes.emplace(*session, slot);
    }
    return r;
}

CK_RV CloseSession(CK_SESSION_HANDLE session) {
    {
        const std::lock_guard lock(sessoesMutex);
        sessoes.erase(session);
    }
    return real->C_CloseSession(session);
}

CK_RV CloseAllSessions(CK_SLOT_ID slot) {
    {
        const std::lock_guard lock(sessoesMutex);
        std::erase_if(sessoes, [slot](const auto& s) { return s.second == slot; });
    }
    return real->C_CloseAllSessions(slot);
}

CK_RV GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info) {
    if (const CK_RV r = retirado())
        return r;
    return real->C_GetSessionInfo(session, info);
}

CK_RV Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG len) {
    ++logins;
    if (const CK_RV r = retirado())
        return r;
    return real->C_Login(session, user, pin, len);
}

CK_RV FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR modelo, CK_ULONG n) {
    if (const CK_RV r = retirado())
        return r;
    return real->C_FindObjectsInit(session, modelo, n);
}

CK_RV FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objetos, CK_ULONG max, CK_ULONG_PTR n) {
    if (const CK_RV r = retirado())
        return r;
    return real->C_FindObjects(session, objetos, max, n);
}

CK_RV GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE objeto, CK_ATTRIBUTE_PTR modelo,
                        CK_ULONG n) {
    if (const CK_RV r = retirado())
        return r;
    return real->C_GetAttributeValue(session, objeto, modelo, n);
}

CK_RV SignInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mecanismo, CK_OBJECT_HANDLE chave) {
    if (const CK_RV r = semChave())
        return r;
    return real->C_SignInit(session, mecanismo, chave);
}

CK_RV Sign(CK_SESSION_HANDLE session, CK_BYTE_PTR dados, CK_ULONG len, CK_BYTE_PTR assinatura,
           CK_ULONG_PTR lenAssinatura) {
    if (const CK_RV r = semChave())
        return r;
    return real->C_Sign(session, dados, len, assinatura, lenAssinatura);
}

CK_RV SignUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR parte, CK_ULONG len) {
    if (const CK_RV r = semChave())
        return r;
    return real->C_SignUpdate(session, parte, len);
}

CK_RV SignFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR assinatura, CK_ULONG_PTR len) {
    if (const CK_RV r = semChave())
        return r;
    return real->C_SignFinal(session, assinatura, len);
}

} // namespace

// How many sessions opened through this module are open now.
extern "C" __attribute__((visibility("default"))) unsigned long tarvelin_sessoes_abertas() {
    const std::lock_guard lock(sessoesMutex);
    return static_cast<unsigned long>(sessoes.size());
}

// How many logins were sent through this module.
extern "C" __attribute__((visibility("default"))) unsigned long tarvelin_logins() {
    return logins.load();
}

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR lista) {
    static std::once_flag uma;
    static CK_RV estado = CKR_OK;
    std::call_once(uma, [] {
        const char* modulo = std::getenv("TARVELIN_TOKEN_MODULO");
        void* h = modulo ? dlopen(modulo, RTLD_NOW | RTLD_LOCAL) : nullptr;
        const auto obter =
            h ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(h, "C_GetFunctionList")) : nullptr;
        if (!obter || obter(&real) != CKR_OK || !real) {
            estado = CKR_GENERAL_ERROR;
            return;
        }
        repassada = *real;
        repassada.C_GetSlotList = &GetSlotList;
        repassada.C_GetSlotInfo = &GetSlotInfo;
        repassada.C_GetTokenInfo = &GetTokenInfo;
        repassada.C_OpenSession = &OpenSession;
        repassada.C_CloseSession = &CloseSession;
        repassada.C_CloseAllSessions = &CloseAllSessions;
        repassada.C_GetSessionInfo = &GetSessionInfo;
        repassada.C_Login = &Login;
        repassada.C_FindObjectsInit = &FindObjectsInit;
        repassada.C_FindObjects = &FindObjects;
        repassada.C_GetAttributeValue = &GetAttributeValue;
        repassada.C_SignInit = &SignInit;
        repassada.C_Sign = &Sign;
        repassada.C_SignUpdate = &SignUpdate;
        repassada.C_SignFinal = &SignFinal;
    });
    if (!lista)
        return CKR_ARGUMENTS_BAD;
    if (estado != CKR_OK)
        return estado;
    *lista = &repassada;
    return CKR_OK;
}
