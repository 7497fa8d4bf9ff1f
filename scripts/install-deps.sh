#!/usr/bin/env bash
# Installs the Debian 12 packages Ostrel needs. Idempotent; runs as root or through sudo.
#   scripts/install-deps.sh          what building and running the program needs
#   scripts/install-deps.sh --tests  that, plus the test servers and tools the test suite starts
set -euo pipefail

# Building and running the program.
RUNTIME_PACKAGES=(
  tzdata
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-webengine-dev qt6-multimedia-dev qt6-pdf-dev qt6-svg-dev
  libqt6sql6-sqlite libgl-dev
  qcoro-qt6-dev libsimdjson-dev libsecret-1-dev libsqlite3-dev libicu-dev libical-dev
  gnome-keyring dbus-user-session
  # Colour emoji for subjects, names and bodies: without such a font they show as empty boxes.
  fonts-noto-color-emoji
  # Chinese, Japanese and Korean names, subjects and bodies: without such a font they show as boxes.
  fonts-noto-cjk
  # A GTK desktop's palette (its dark theme included) and dialogs: without the platform theme the
  # program ignores QT_QPA_PLATFORMTHEME=gtk3 and stays light on a dark desktop.
  qt6-gtk-platformtheme
  # Spelling in the compose editor: the build converts the Hunspell dictionaries installed (English at
  # least; add hunspell-de-de and the like for other languages) with Qt's qwebengine_convert_dict.
  hunspell-en-us qt6-webengine-dev-tools
)

# The test servers and tools: real peers on loopback.
TEST_PACKAGES=(
  sqlite3 dbus dbus-x11 libsecret-tools
  dovecot-imapd dovecot-managesieved dovecot-sieve dovecot-submissiond dovecot-lmtpd
  python3 python3-aiosmtpd openssl
  libglib2.0-bin
  # Fonts for the window tests' offscreen drawing and screenshots.
  fonts-dejavu-core
  # A real display with a window manager for the desktop tests (tests/fixtures/desktop-run.sh).
  xvfb openbox x11-utils xdotool
  # Screenshots of the real display in the executable's tests (import).
  imagemagick
  # A notification server on the private test bus and a DNS server for sender-logo records.
  python3-dbusmock dbus-daemon dnsmasq-base
  # The webmail's Sieve reader and writer, an interoperability oracle for the rule tests (the CGI
  # build of PHP keeps apt from pulling in a web server).
  php-cli php-cgi roundcube-sqlite3 roundcube-plugins
  # Cyrus for JMAP (its imapd package conflicts with Dovecot's: tests/fixtures/cyrus-start.sh unpacks
  # it); Cyrus wants a mail transport, postfix configured for local delivery only.
  postfix cyrus-common cyrus-caldav cyrus-admin cyrus-clients sasl2-bin
  # Public MIME fixture sets the message reader's tests parse, and GMime, the message reader
  # benchmark's baseline (bench/mime only, never linked into the program).
  golang-github-jhillyerd-enmime-dev libpython3.11-testsuite libgmime-3.0-dev
)

want=("${RUNTIME_PACKAGES[@]}")
if [[ "${1:-}" == "--tests" ]]; then
  want+=("${TEST_PACKAGES[@]}")
fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

SUDO=()
[[ $(id -u) -ne 0 ]] && SUDO=(sudo)
"${SUDO[@]}" apt-get update -q
printf '%s\n' "postfix postfix/main_mailer_type select Local only" "postfix postfix/mailname string localhost" \
  | "${SUDO[@]}" debconf-set-selections
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
