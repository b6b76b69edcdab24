#!/usr/bin/env bash
# The layers of src/: each folder includes only the folders below it.
#   platform/        the emulated PC: only itself
#   hosts/common/    the PC and itself
#   hosts/<host>/    the PC, hosts/common and itself; a host's *_main.cpp also
#                    the program it runs (shell/program.h)
#   shell/ game/ input/ popups/   the game: the PC's machine header and the game
#   main.cpp         on top of everything
# SDL and X11 only in hosts/window/. The game never reaches the host behind the
# PC's devices. A folder of src/ that no rule names fails too.
set -u
src="${TARVO_LAYERS_SRC:-$(dirname "$0")/../src}"
cd "$src" || exit 1
game='shell|game|input|popups'
problems=()

allowed_includes() {  # the pattern a file's quoted includes must match
  local file=$1 folder=${1%/*}
  case "$folder" in
    platform) echo '^platform/' ;;
    hosts/common) echo '^(platform|hosts/common)/' ;;
    hosts/headless | hosts/window | hosts/web)
      if [[ $file == *_main.cpp ]]; then
        echo "^(platform/|hosts/common/|$folder/|shell/program\\.h$)"
      else
        echo "^(platform|hosts/common|$folder)/"
      fi
      ;;
    shell | game | input | popups) echo "^(platform/machine\\.h$|($game)/)" ;;
    .) echo '.' ;;
    *) echo '' ;;
  esac
}

while IFS= read -r file; do
  file=${file#./}
  [[ $file == */* ]] || file="./$file"
  pattern=$(allowed_includes "$file")
  shown=${file#./}
  if [ -z "$pattern" ]; then
    problems+=("$shown: its folder is in no layer")
    continue
  fi
  while IFS= read -r included; do
    [[ $included =~ $pattern ]] || problems+=("$shown includes \"$included\"")
  done < <(sed -n -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$file")
  if [[ $file != hosts/window/* ]] &&
    grep -q -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(SDL|X11/)' "$file"; then
    problems+=("$shown includes SDL or X11 outside hosts/window/")
  fi
  if [[ ${file%%/*} =~ ^($game)$ ]] && grep -q -E '\bhost(_)?\.|\.host\b|HostOf' "$file"; then
    problems+=("$shown reaches the host behind the PC")
  fi
done < <(find . -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

if [ ${#problems[@]} -gt 0 ]; then
  printf '%s\n' "${problems[@]}"
  exit 1
fi
