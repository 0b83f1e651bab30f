#!/usr/bin/env bash
# The Debian package, built from this build's install rules and inspected in a throw-away root:
# every file the programs open at run time is inside, the dependencies cover every library the
# programs load, the desktop entries are valid, and both programs start from there.
#   pacote.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
BUILD=$1
SRC=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
falhas=0
falha() { echo "FALHA: $*" >&2; falhas=$((falhas + 1)); }

cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1 || {
  cat "$WORK/cpack.log" >&2
  exit 1
}
DEB=$(ls "$WORK"/pkg/balcora_*.deb)
echo "pacote: $(basename "$DEB") ($(du -h "$DEB" | cut -f1))"
dpkg-deb --info "$DEB"

ROOT=$WORK/raiz
dpkg -x "$DEB" "$ROOT"
SHARE=$ROOT/usr/share/balcora

# The programs and the data they read, as the sources name them.
for p in balcora tombra; do
  [ -x "$ROOT/usr/bin/$p" ] || falha "usr/bin/$p não está no pacote"
done
while IFS= read -r f; do
  [ -f "$SHARE/$f" ] || falha "share/balcora/$f (de data/) não está no pacote"
done < <(cd "$SRC/data" && find . -type f ! -name README.txt | sed 's|^\./||')
while IFS= read -r f; do
  [ -f "$SHARE/$f" ] || falha "share/balcora/$f, lido pelo programa, não está no pacote"
done < <(grep -rhoE 'arquivoDados\("[^"]+"\)' "$SRC/src" | sed -E 's/.*\("([^"]+)"\)/\1/' | sort -u)

# Desktop entries: valid, and what they start and show is in the package.
for p in balcora tombra; do
  d=$ROOT/usr/share/applications/$p.desktop
  if [ ! -f "$d" ]; then falha "$p.desktop não está no pacote"; continue; fi
  desktop-file-validate "$d" || falha "$p.desktop inválido"
  exe=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$d")
  [ -x "$ROOT/usr/bin/$exe" ] || falha "$p.desktop inicia $exe, que não está em usr/bin"
  icon=$(sed -n 's/^Icon=//p' "$d")
  ls "$ROOT"/usr/share/icons/hicolor/*/apps/"$icon".* >/dev/null 2>&1 || falha "ícone $icon de $p.desktop ausente"
done

# Dependencies: every library the programs link belongs to a package named in Depends; the
# MariaDB driver and the client tools too; the server is recommended.
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
RECOMMENDS=$(dpkg-deb -f "$DEB" Recommends)
nomes=" $(echo "$DEPENDS" | tr ',|' '\n\n' | sed -E 's/\(.*\)//; s/ //g' | tr '\n' ' ') "
for pkg in libqt6sql6-mysql mariadb-client libqt6widgets6 libqt6core6; do
  [[ "$nomes" == *" $pkg "* ]] || falha "Depends não inclui $pkg: $DEPENDS"
done
[[ "$RECOMMENDS" == *mariadb-server* ]] || falha "Recommends não inclui mariadb-server: $RECOMMENDS"
for p in balcora tombra; do
  if ldd "$ROOT/usr/bin/$p" | grep -q "not found"; then falha "$p: biblioteca ausente"; fi
  while IFS= read -r lib; do
    real=$(readlink -f "$lib")
    dono=$(dpkg -S "$lib" 2>/dev/null || dpkg -S "$real" 2>/dev/null || dpkg -S "${real#/usr}" 2>/dev/null ||
           dpkg -S "/usr$real" 2>/dev/null || true)
    dono=${dono%%:*}
    if [ -z "$dono" ]; then falha "$p: $lib não pertence a nenhum pacote"; continue; fi
    [[ "$nomes" == *" $dono "* ]] || falha "$p carrega $lib, do pacote $dono, que não está em Depends"
  done < <(for n in $(objdump -p "$ROOT/usr/bin/$p" | awk '/NEEDED/ {print $2}'); do
             ldd "$ROOT/usr/bin/$p" | awk -v n="$n" '$1 == n {print $3}'
           done)
done

# Removing the package leaves the shop's data: no script of its own runs on removal.
dpkg-deb -e "$DEB" "$WORK/controle"
for s in prerm postrm; do
  [ ! -e "$WORK/controle/$s" ] || falha "o pacote tem $s"
done

# Both programs start from the throw-away root, and the data of the installation folder come
# from the package's share/balcora.
VERSAO=$(dpkg-deb -f "$DEB" Version)
out=$("$ROOT/usr/bin/balcora" --version) || falha "balcora --version falhou"
[ "$out" = "Balcora $VERSAO" ] || falha "balcora --version: '$out' (pacote $VERSAO)"
out=$("$ROOT/usr/bin/tombra" --version) || falha "tombra --version falhou"
[ "$out" = "Tombra $VERSAO" ] || falha "tombra --version: '$out' (pacote $VERSAO)"
mkdir -m 700 "$WORK/casa"
env -u BALCORA_DATA_DIR BALCORA_HOME="$WORK/casa" "$ROOT/usr/bin/balcora" --install >/dev/null ||
  falha "balcora --install falhou"
for f in tab_cidades.csv cidades.txt VersaoLocal.ini; do
  [ -f "$WORK/casa/$f" ] || falha "balcora --install não pôs $f na pasta de instalação"
done
esperados=$(find "$SRC/data/nfe-schemas" -maxdepth 1 -name '*.xsd' | wc -l)
postos=$(find "$WORK/casa" -maxdepth 1 -name '*.xsd' | wc -l)
[ "$postos" -eq "$esperados" ] || falha "balcora --install pôs $postos esquemas de $esperados"

if [ "$falhas" -gt 0 ]; then
  echo "$falhas falha(s)" >&2
  exit 1
fi
echo "pacote conferido"
