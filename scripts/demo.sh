#!/usr/bin/env bash
# The demo command: installs what is missing, builds, starts the local application server, the
# SEFAZ and municipal NFS-e stand-ins and the national portal's stand-in with their demonstration
# data and starts Tarvelin pointed at them.
# Without a display it makes one: a virtual X server with a window manager, served over VNC and, through
# noVNC, in a browser, both on this machine's loopback only.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

sem_tela=
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || sem_tela=1
bash scripts/install-deps.sh ${sem_tela:+--demo-screen}

build=${TARVELIN_BUILD_DIR:-build}
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
cmake --build "$build" --parallel "$(nproc)" --target appserver smtp sefaz nfse_standin portal_standin gerar-ledger demo-certificados \
    demo-pendentes demo-ini Tarvelin Zededa
build=$(cd "$build" && pwd)

# Everything of the demo lives in one folder: databases, certificate, settings, remembered user.
demo=${TARVELIN_DEMO_DIR:-$here/demo}
mkdir -p "$demo"
port_file="$demo/porta"
rm -f "$port_file"

# The fiscal side, made once: a CA of the demo's own, the SEFAZ stand-in's server certificate, and the
# PFX of Comércio Alfa Ltda (password demo1234) with the SQL that stores it on the company as the
# company registration would; and a ledger of a few hundred documents for its CNPJ.
fiscal="$demo/fiscal"
cnpj_alfa=11222333000181
if [ ! -f "$fiscal/empresa.sql" ]; then
    "$build/tools/demo-certificados" --out "$fiscal" --empresa 1 --cnpj "$cnpj_alfa" \
        --razao "COMERCIO ALFA LTDA" --senha demo1234 --chave-senha 'pEr#4731'
    chmod 600 "$fiscal/empresa.pfx"
fi
# A dozen notes at most come as summaries, each with its full note behind it, which the SEFAZ
# stand-in releases by key after the ciência: the run fetches them all inside SEFAZ's 20 an hour. The
# documents start three weeks before the ledger is made, so the management window's default period
# (this month and the three before) shows them. The options are kept beside the ledger: one made with
# others (an older demo's) is kept, since the demo's database has taken its documents already, and
# the script says how to start afresh.
ledger_opcoes="--cnpj $cnpj_alfa --count 300 --cte-count 60 --seed 2026 --summaries 12 --notes-behind-summaries"
if [ ! -d "$demo/ledger/$cnpj_alfa" ]; then
    # shellcheck disable=SC2086 # the options are words on purpose
    "$build/standins/gerar-ledger" $ledger_opcoes --start "$(date -d '21 days ago' +%F)" --out "$demo/ledger"
    printf '%s\n' "$ledger_opcoes" > "$demo/ledger/opcoes"
elif [ "$(cat "$demo/ledger/opcoes" 2>/dev/null)" != "$ledger_opcoes" ]; then
    echo "A pasta $demo foi feita por uma versão anterior da demonstração; para os dados atuais, apague-a (rm -rf $demo) e rode de novo." >&2
fi

# The SEFAZ stand-in registers events only about documents it holds. The notes and CT-e the demo's
# database has from earlier months (the seeds below) are not in the ledger, which the consultation
# reads from its start: a situation scripted beside the ledger says the authority holds each of them,
# so the management window's manifestations on them are registered.
for chave in $(grep -oh "'[0-9]\{44\}'" standins/appserver/demo-*.sql | tr -d "'" | sort -u); do
    [ -f "$demo/ledger/$chave.situacao" ] || printf '100\n' > "$demo/ledger/$chave.situacao"
done

fresh=()
if [ ! -f "$demo/demo-main.db" ]; then
    # The dashboard's two pending downloads: keys queued by hand of notes the ledger hands out as
    # summaries only (its first two that are not cancelled). A first run takes them in its first
    # step, sends their ciência, fetches both notes and empties the list. A ledger kept from an older
    # demo may have fewer such summaries (the tool then answers 3): the demo starts without them.
    pendentes=(--seed "$demo/pendentes.sql")
    rc=0
    saida=$("$build/tools/demo-pendentes" --ledger "$demo/ledger" --cnpj "$cnpj_alfa" --empresa 1 --usuario 2 \
        --out "$demo/pendentes.sql" 2>&1) || rc=$?
    if [ "$rc" -eq 3 ]; then
        pendentes=()
        echo "Aviso: o ledger do SEFAZ de demonstração ($demo/ledger), de uma versão anterior da demonstração, não tem duas notas só em resumo para os downloads pendentes do painel; a demonstração começa sem eles. Para tê-los, apague a pasta (rm -rf $demo) e rode de novo." >&2
    elif [ "$rc" -ne 0 ]; then
        printf '%s\n' "$saida" >&2
        exit "$rc"
    fi
    fresh=(--demo --seed standins/appserver/demo-painel.sql --seed standins/appserver/demo-gerenciar.sql
           --seed standins/appserver/demo-emitidos.sql --seed standins/appserver/demo-cadastros.sql
           --seed standins/appserver/demo-portal.sql --seed "$fiscal/empresa.sql" "${pendentes[@]}")
fi
# The firm's back office files what the consultation fetched every 10 seconds, so the management
# window lists it shortly after a run.
"$build/standins/appserver" "${fresh[@]}" --port 0 --port-file "$port_file" --back-office-every 10 \
    --db "$demo/demo-main.db" --archive-db "$demo/demo-arquivos.db" --cert-out "$demo/appserver.pem" --documents "$demo/documentos" \
    >/dev/null &
server=$!
# The SMTP sink takes the verification e-mails of the users registered in the demo: each message
# becomes a file in demo/emails.
smtp_port_file="$demo/porta-smtp"
rm -f "$smtp_port_file"
"$build/standins/smtp" --port 0 --port-file "$smtp_port_file" --out "$demo/emails" \
    --cert-out "$demo/smtp.pem" --user envio@tarvelin.demo --password demo-smtp >/dev/null &
smtp=$!
# The SEFAZ stand-in: the national distribution and event services over the demo's ledger, for
# clients holding a certificate of the demo's CA. It answers 656 to a second consultation of the same
# company within the hour, as SEFAZ does.
sefaz_port_file="$demo/porta-sefaz"
rm -f "$sefaz_port_file"
"$build/standins/sefaz" --port 0 --port-file "$sefaz_port_file" --cert "$fiscal/sefaz.pem" \
    --key "$fiscal/sefaz.key" --client-ca "$fiscal/ca.pem" --ledger "$demo/ledger" >/dev/null &
sefaz=$!
# The municipal NFS-e stand-in of Cruzeiro do Sul (Betha), with the SEFAZ stand-in's server
# certificate: the service notes Comércio Alfa issued this month, written afresh at each start so
# that they always fall inside the consultation's period.
notas_nfse="$demo/notas-nfse/$cnpj_alfa"
mkdir -p "$notas_nfse"
hoje=$(date +%F)
inicio_mes=$(date +%Y-%m-01)
nota_nfse() { # number, date, amount, customer CNPJ, customer name, description
    cat > "$notas_nfse/$1.ini" <<INI
[nota]
Numero=$1
CodigoVerificacao=CV$1
DataEmissao=${2}T09:00:00
ValorServicos=$3
ValorLiquido=$3
ItemListaServico=17.01
Discriminacao=$6
TomadorCpfCnpj=$4
TomadorRazaoSocial=$5
PrestadorInscricaoMunicipal=0012345
INI
}
nota_nfse 101 "$inicio_mes" 2350.00 45997418000153 "Transportes Beta S.A." "Consultoria tributária mensal"
nota_nfse 102 "$hoje" 780.50 19131243000197 "Delta Armazéns Ltda" "Treinamento da equipe fiscal"
nfse_port_file="$demo/porta-nfse"
rm -f "$nfse_port_file"
"$build/standins/nfse" --port 0 --port-file "$nfse_port_file" --cert "$fiscal/sefaz.pem" \
    --key "$fiscal/sefaz.key" --client-ca "$fiscal/ca.pem" --notes "$demo/notas-nfse" >/dev/null &
nfse=$!
# The national portal's public consultation page, for Zededa (the management window's "Consultar
# eventos no portal da NF-e."): the form, and for any key a result page with the note's events. It
# serves the SEFAZ stand-in's certificate, issued by the demo's CA.
# The events on the page follow note 8801, issued on the fifth of last month: the ciência two days
# later, the confirmação four.
portal_port_file="$demo/porta-portal"
rm -f "$portal_port_file"
mes_da_nota=$(date -d "$(date +%Y-%m-01) -1 month" +%F)
sed -e "s|12/01/2026|$(date -d "$mes_da_nota +6 days" +%d/%m/%Y)|" \
    -e "s|14/01/2026|$(date -d "$mes_da_nota +8 days" +%d/%m/%Y)|" \
    standins/portal/demo-resultado.html > "$demo/portal-resultado.html"
"$build/standins/portal" --port 0 --port-file "$portal_port_file" --cert "$fiscal/sefaz.pem" \
    --key "$fiscal/sefaz.key" --resultado "$demo/portal-resultado.html" >/dev/null &
portal=$!
trap 'kill "$server" "$smtp" "$sefaz" "$nfse" "$portal" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
    [ -s "$port_file" ] && [ -s "$smtp_port_file" ] && [ -s "$sefaz_port_file" ] && [ -s "$nfse_port_file" ] &&
        [ -s "$portal_port_file" ] && break
    sleep 0.1
done
[ -s "$port_file" ] || { echo "o servidor de demonstração não iniciou" >&2; exit 1; }
[ -s "$smtp_port_file" ] || { echo "o servidor de e-mail de demonstração não iniciou" >&2; exit 1; }
[ -s "$sefaz_port_file" ] || { echo "o SEFAZ de demonstração não iniciou" >&2; exit 1; }
[ -s "$nfse_port_file" ] || { echo "a prefeitura (NFS-e) de demonstração não iniciou" >&2; exit 1; }
[ -s "$portal_port_file" ] || { echo "o portal da NF-e de demonstração não iniciou" >&2; exit 1; }
# One CA file for the installation: the application server's certificate, the SMTP sink's and the
# demo CA that issued the certificate of the SEFAZ and NFS-e stand-ins.
cat "$demo/appserver.pem" "$demo/smtp.pem" "$fiscal/ca.pem" > "$demo/ca-demo.pem"

# The fiscal services tables in the data folder point the NF-e and CT-e services at the stand-in.
sefaz_url="https://127.0.0.1:$(cat "$sefaz_port_file")"
wsdl_nfe=http://www.portalfiscal.inf.br/nfe/wsdl
wsdl_cte=http://www.portalfiscal.inf.br/cte/wsdl
cat > "$demo/FiscalNFeServicos.ini" <<INI
[NFe_AN_H]
NFeDistribuicaoDFe_1.01=$sefaz_url/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx
RecepcaoEvento_1.00=$sefaz_url/ws/NFeRecepcaoEvento4.asmx
WSDL=NFe_AN_H_WSDL
SoapAction=NFe_AN_H_SoapAction
[NFe_AN_H_WSDL]
NFeDistribuicaoDFe_1.01=$wsdl_nfe/NFeDistribuicaoDFe
RecepcaoEvento_1.00=$wsdl_nfe/NFeRecepcaoEvento4
[NFe_AN_H_SoapAction]
NFeDistribuicaoDFe_1.01=$wsdl_nfe/NFeDistribuicaoDFe/nfeDistDFeInteresse
RecepcaoEvento_1.00=$wsdl_nfe/NFeRecepcaoEvento4/nfeRecepcaoEvento
[NFe_SP_H]
NfeConsultaProtocolo_4.00=$sefaz_url/ws/NFeConsultaProtocolo4.asmx
WSDL=NFe_SP_H_WSDL
SoapAction=NFe_SP_H_SoapAction
[NFe_SP_H_WSDL]
NfeConsultaProtocolo_4.00=$wsdl_nfe/NFeConsultaProtocolo4
[NFe_SP_H_SoapAction]
NfeConsultaProtocolo_4.00=$wsdl_nfe/NFeConsultaProtocolo4/nfeConsultaNF
INI
cat > "$demo/FiscalCTeServicos.ini" <<INI
[CTe_AN_H]
CTeDistribuicaoDFe_1.00=$sefaz_url/CTeDistribuicaoDFe/CTeDistribuicaoDFe.asmx
WSDL=CTe_AN_H_WSDL
SoapAction=CTe_AN_H_SoapAction
[CTe_AN_H_WSDL]
CTeDistribuicaoDFe_1.00=$wsdl_cte/CTeDistribuicaoDFe
[CTe_AN_H_SoapAction]
CTeDistribuicaoDFe_1.00=$wsdl_cte/CTeDistribuicaoDFe/cteDistDFeInteresse
INI
# The municipality table of the NFS-e component: Cruzeiro do Sul (AC) with Betha, whose query goes
# to the NFS-e stand-in.
nfse_url="https://127.0.0.1:$(cat "$nfse_port_file")"
cat > "$demo/FiscalNFSeXServicos.ini" <<INI
[1200203]
Nome=Cruzeiro do Sul
UF=AC
Provedor=Betha

[Betha]
ProConsultarNFSe=$nfse_url/betha/1200203
HomConsultarNFSe=$nfse_url/betha/1200203
INI
# The schemas the fiscal components validate with, beside the demo's data.
ln -sfn "$build/Schemas" "$demo/Schemas"

# The demo's update publisher: a key pair made at set-up; the installation trusts its public half.
if [ ! -f "$demo/publicador.pem" ]; then
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$demo/publicador.pem" 2>/dev/null
    chmod 600 "$demo/publicador.pem"
fi
chave_publica=$(openssl pkey -in "$demo/publicador.pem" -pubout | tr -d '\n')

# The demo's digital certificates, made at set-up: the store folder holds the company's certificate
# (read without a password, as the store's files are); beside it, the same certificate as a PFX file
# protected by "demo1234", to be attached to the company and stored on the server.
if [ ! -f "$demo/certificados/empresa-demo.pfx" ]; then
    mkdir -p "$demo/certificados"
    openssl req -x509 -newkey rsa:2048 -nodes -days 365 -keyout "$demo/empresa-demo.key" \
        -out "$demo/empresa-demo.crt" -subj "/C=BR/O=ICP-Brasil/CN=EMPRESA DEMONSTRACAO LTDA:11444777000161" 2>/dev/null
    openssl pkcs12 -export -inkey "$demo/empresa-demo.key" -in "$demo/empresa-demo.crt" \
        -out "$demo/certificados/empresa-demo.pfx" -passout pass: 2>/dev/null
    openssl pkcs12 -export -inkey "$demo/empresa-demo.key" -in "$demo/empresa-demo.crt" \
        -out "$demo/empresa-demo.pfx" -passout pass:demo1234 2>/dev/null
    rm -f "$demo/empresa-demo.key"
fi

# Zededa's browser trusts only the certificates of its own database, read from HOME. The demo's
# programs get a home of their own whose database trusts the demo's CA, so the user's own browser
# database is never touched. As root the browser runs only without its sandbox.
casa="$demo/casa"
if [ ! -f "$casa/.pki/nssdb/cert9.db" ]; then
    mkdir -p "$casa/.pki/nssdb"
    certutil -N -d "sql:$casa/.pki/nssdb" --empty-password
    certutil -A -d "sql:$casa/.pki/nssdb" -t "C,," -n "CA da demonstração" -i "$fiscal/ca.pem"
fi
portal_url="https://127.0.0.1:$(cat "$portal_port_file")"

# The installation file, made whole at the first start. Later starts set only what the demo owns
# (the stand-ins' addresses, whose ports change at every start, the paths of the demo's folder and
# the publisher's key), so a setting the user added or changed there (remote support, a PKCS#11
# module, a time limit…) is kept. It holds the server account: readable by its user alone.
"$build/tools/demo-ini" --arquivo "$demo/instalacao.ini" \
    --definir "ServidorAplicacao/Host=localhost" \
    --definir "ServidorAplicacao/Porta=$(cat "$port_file")" \
    --inicial "ServidorAplicacao/Usuario=tarvelin" \
    --inicial "ServidorAplicacao/Senha=tarvelin" \
    --definir "Seguranca/ArquivoCA=$demo/ca-demo.pem" \
    --inicial "Seguranca/PastaCertificados=$demo/certificados" \
    --definir "SMTP/Host=localhost" \
    --definir "SMTP/Porta=$(cat "$smtp_port_file")" \
    --inicial "SMTP/Usuario=envio@tarvelin.demo" \
    --inicial "SMTP/Senha=demo-smtp" \
    --inicial "SMTP/Remetente=envio@tarvelin.demo" \
    --inicial "Site/Endereco=https://www.tarvelin.demo" \
    --definir "Portal/EnderecoPortal=$portal_url" \
    --definir "Portal/PaginaFabricante=$portal_url/" \
    --definir "Pastas/Dados=$demo" \
    --definir "Atualizacao/ChavePublica=$chave_publica"

cat <<TXT
Tarvelin de demonstração (servidor local na porta $(cat "$port_file"), SEFAZ na porta $(cat "$sefaz_port_file"), NFS-e na porta $(cat "$nfse_port_file"), portal da NF-e na porta $(cat "$portal_port_file")).
Logins, senha demo123:
  suporte@tarvelin.demo  funcionário da firma (todas as empresas)
  usuario@alfa.demo      usuário da Comércio Alfa Ltda, perfil "Completo"
  fiscal@alfa.demo       usuário da Comércio Alfa Ltda, perfil "Fiscal" (sem cadastros de empresa, usuário e perfil)
  consulta@alfa.demo     usuário da Comércio Alfa Ltda, perfil "Consulta" (vê tudo, não altera nada)
Consulta de DF-e: entre como usuario@alfa.demo, abra "Consultar DF-e" e clique em "Consultar DF-e".
E-mails de verificação dos usuários cadastrados: $demo/emails
Eventos no portal (Zededa): entre como suporte@tarvelin.demo, escolha a Transportes Beta S.A. (em produção),
  abra "Gerenciar DF-e" e, no menu da nota, "Consultar eventos no portal da NF-e.".
TXT

export TARVELIN_INSTALACAO="$demo/instalacao.ini"
# The X authority stays where it was when HOME moves to the demo's home.
if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then
    export XAUTHORITY="$HOME/.Xauthority"
fi
export HOME="$casa"
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
if [ -z "$sem_tela" ]; then
    "$build/shell/Tarvelin"
    exit
fi

# No display: a virtual screen large enough for every window (at least 1366x768), a window manager
# so that windows have title bars and can be moved and resized, x11vnc serving that screen and
# websockify serving noVNC, which shows the same screen in a browser. All of them listen on the
# loopback only.
tela="$demo/tela"
mkdir -p "$tela"
rm -f "$tela/display" "$tela/x11vnc.out"
demo_pids=()
trap 'kill "$server" "$smtp" "$sefaz" "$nfse" "$portal" "${demo_pids[@]}" 2>/dev/null || true' EXIT
# Xvfb takes the first free display number and writes it once it accepts clients.
Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp 3>"$tela/display" 2>"$tela/xvfb.log" &
demo_pids+=($!)
for _ in $(seq 1 100); do
    [ -s "$tela/display" ] && break
    sleep 0.1
done
[ -s "$tela/display" ] || { echo "a tela virtual (Xvfb) não iniciou: $tela/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' < "$tela/display")"
openbox --sm-disable >"$tela/openbox.log" 2>&1 &
demo_pids+=($!)

# The VNC server asks no password unless TARVELIN_VNC_SENHA names one (VNC keeps at most its first
# 8 characters); the file that hands it over is removed once read. Without TARVELIN_VNC_PORT it takes
# the first free port from 5900 on and says which.
vnc_senha=(-nopw)
if [ -n "${TARVELIN_VNC_SENHA:-}" ]; then
    (umask 077 && printf '%s\n' "$TARVELIN_VNC_SENHA" > "$tela/senha-vnc")
    vnc_senha=(-passwdfile "rm:$tela/senha-vnc")
fi
vnc_porta=()
[ -z "${TARVELIN_VNC_PORT:-}" ] || vnc_porta=(-rfbport "$TARVELIN_VNC_PORT")
x11vnc -display "$DISPLAY" -localhost "${vnc_porta[@]}" "${vnc_senha[@]}" -forever -shared -quiet \
    >"$tela/x11vnc.out" 2>"$tela/x11vnc.log" &
demo_pids+=($!)
for _ in $(seq 1 100); do
    grep -q '^PORT=' "$tela/x11vnc.out" 2>/dev/null && break
    sleep 0.1
done
vnc_port=$(sed -n 's/^PORT=//p' "$tela/x11vnc.out" | head -n 1)
[ -n "$vnc_port" ] || { echo "o servidor VNC (x11vnc) não iniciou: $tela/x11vnc.log" >&2; exit 1; }

# noVNC: the first free port from 6080 on, unless TARVELIN_NOVNC_PORT names one.
novnc_port=${TARVELIN_NOVNC_PORT:-}
if [ -z "$novnc_port" ]; then
    for p in $(seq 6080 6179); do
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
            novnc_port=$p
            break
        fi
    done
fi
websockify --web /usr/share/novnc "127.0.0.1:$novnc_port" "127.0.0.1:$vnc_port" >"$tela/websockify.log" 2>&1 &
demo_pids+=($!)
for _ in $(seq 1 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$novnc_port") 2>/dev/null && break
    sleep 0.1
done

cat <<TXT
Sem tela: o Tarvelin está numa tela virtual de 1440x900 ($DISPLAY) com gerenciador de janelas.
  Num cliente VNC:  localhost:$vnc_port (ou 127.0.0.1::$vnc_port, conforme o cliente)
  No navegador:     http://localhost:$novnc_port/vnc.html?autoconnect=true&resize=scale
Os dois atendem só nesta máquina (127.0.0.1); de outra, use um túnel SSH, por exemplo
  ssh -L $vnc_port:localhost:$vnc_port -L $novnc_port:localhost:$novnc_port usuario@esta-maquina
TXT
if [ -n "${TARVELIN_VNC_SENHA:-}" ]; then
    echo "O servidor VNC pede a senha de TARVELIN_VNC_SENHA."
else
    echo "O servidor VNC não pede senha (defina TARVELIN_VNC_SENHA para que peça)."
fi
"$build/shell/Tarvelin"
