#!/usr/bin/env bash
# The demo command: installs what is missing, builds, starts the local application server with its
# demonstration data and starts Tarvelin pointed at it (under Xvfb when there is no display).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

bash scripts/install-deps.sh
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && ! command -v xvfb-run >/dev/null 2>&1; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get install -y --no-install-recommends xvfb xauth
fi

build=${TARVELIN_BUILD_DIR:-build}
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
cmake --build "$build" --parallel "$(nproc)" --target appserver smtp Tarvelin

# Everything of the demo lives in one folder: databases, certificate, settings, remembered user.
demo=${TARVELIN_DEMO_DIR:-$here/demo}
mkdir -p "$demo"
port_file="$demo/porta"
rm -f "$port_file"
fresh=()
[ -f "$demo/demo-main.db" ] || fresh=(--demo --seed standins/appserver/demo-painel.sql --seed standins/appserver/demo-gerenciar.sql --seed standins/appserver/demo-emitidos.sql)
"$build/standins/appserver" "${fresh[@]}" --port 0 --port-file "$port_file" \
    --db "$demo/demo-main.db" --archive-db "$demo/demo-arquivos.db" --cert-out "$demo/appserver.pem" --documents "$demo/documentos" &
server=$!
# The SMTP sink takes the verification e-mails of the users registered in the demo: each message
# becomes a file in demo/emails.
smtp_port_file="$demo/porta-smtp"
rm -f "$smtp_port_file"
"$build/standins/smtp" --port 0 --port-file "$smtp_port_file" --out "$demo/emails" \
    --cert-out "$demo/smtp.pem" --user envio@tarvelin.demo --password demo-smtp >/dev/null &
smtp=$!
trap 'kill "$server" "$smtp" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
    [ -s "$port_file" ] && [ -s "$smtp_port_file" ] && break
    sleep 0.1
done
[ -s "$port_file" ] || { echo "o servidor de demonstração não iniciou" >&2; exit 1; }
[ -s "$smtp_port_file" ] || { echo "o servidor de e-mail de demonstração não iniciou" >&2; exit 1; }
# One CA file for the installation: the application server's certificate and the SMTP sink's.
cat "$demo/appserver.pem" "$demo/smtp.pem" > "$demo/ca-demo.pem"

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

cat > "$demo/instalacao.ini" <<INI
[ServidorAplicacao]
Host=localhost
Porta=$(cat "$port_file")
Usuario=tarvelin
Senha=tarvelin
[Seguranca]
ArquivoCA=$demo/ca-demo.pem
PastaCertificados=$demo/certificados
[SMTP]
Host=localhost
Porta=$(cat "$smtp_port_file")
Usuario=envio@tarvelin.demo
Senha=demo-smtp
Remetente=envio@tarvelin.demo
[Site]
Endereco=https://www.tarvelin.demo
[Pastas]
Dados=$demo
[Atualizacao]
ChavePublica=$chave_publica
INI

cat <<TXT
Tarvelin de demonstração (servidor local na porta $(cat "$port_file")).
Logins, senha demo123:
  suporte@tarvelin.demo  funcionário da firma (todas as empresas)
  usuario@alfa.demo      usuário da Comércio Alfa Ltda
E-mails de verificação dos usuários cadastrados: $demo/emails
TXT

export TARVELIN_INSTALACAO="$demo/instalacao.ini"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    "$build/app/Tarvelin"
else
    echo "Sem tela: o Tarvelin roda sob Xvfb (use um cliente VNC ou defina DISPLAY para vê-lo)."
    xvfb-run -a -s "-screen 0 1280x800x24" "$build/app/Tarvelin"
fi
