#!/usr/bin/env bash
# Exports the bundled example design with the add-in, as a user would with
# lvlink, and says where the scene file is.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x build/bin/lvlink ]; then
  echo "demo: build/bin/lvlink is missing; run 'make build' first" >&2
  exit 1
fi
mkdir -p out
build/bin/lvlink export examples/bracket.json -o out/bracket.lvs
echo "exported examples/bracket.json with the LumiVex add-in to $(pwd)/out/bracket.lvs"

# Preview: a picture of the exported scene, drawn by lvpreview.
build/bin/lvpreview out/bracket.lvs -o out/bracket.png >/dev/null
echo "drew the exported scene with lvpreview: $(pwd)/out/bracket.png"

# A CAD file from another system: a STEP assembly from the CAD kernel's own
# samples (Debian's occt-misc), read with its tree, colours and units.
cad_sample=/usr/share/opencascade/data/step/linkrods.step
if [ -r "$cad_sample" ]; then
  build/bin/lvlink export "$cad_sample" -o out/linkrods.lvs
  echo "exported $cad_sample with the LumiVex add-in to $(pwd)/out/linkrods.lvs"
else
  echo "demo: $cad_sample is missing (Debian package occt-misc); no CAD export" >&2
fi

# Render: the add-in streams the design over the live link. lvsim, the bundled
# stand-in renderer, is installed for the demo under out/render; the add-in
# finds no renderer running, starts lvsim through the installation, sends the
# scene, and then sends an edited version of the design as an update.
render_dir=$(pwd)/out/render
rm -rf "$render_dir"
mkdir -p "$render_dir/instances"
# The renderer is started without arguments; this launcher adds --preview, so
# lvsim draws each scene it takes into out/render/pictures/<document>.png.
printf '#!/bin/sh\nexec "%s" --preview "%s" "$@"\n' "$(pwd)/build/bin/lvsim" \
  "$render_dir/pictures" >"$render_dir/lvsim-with-preview"
chmod +x "$render_dir/lvsim-with-preview"
build/bin/lvsim install --reg "$render_dir/lvsim.reg" --version 9 \
  --executable "$render_dir/lvsim-with-preview" --bin-folder "$(pwd)/build/bin" \
  --resource-folder "$render_dir" --instances "$render_dir/instances" >/dev/null
export LUMIVEX_REGISTRY="$render_dir/lvsim.reg"
# The edit: the next version of the document, with the hidden block shown.
sed -e 's/"Bracket v3"/"Bracket v4"/' \
  -e '/"name": "Construction block"/,/"visible"/ s/"visible": false/"visible": true/' \
  examples/bracket.json >"$render_dir/bracket-edited.json"
# The lvsim the add-in started is stopped again, whatever happens.
stop_renderers() {
  for record in "$render_dir"/instances/*.instance; do
    [ -e "$record" ] && kill "$(basename "$record" .instance)" 2>/dev/null || true
  done
}
trap stop_renderers EXIT
build/bin/lvlink render examples/bracket.json "$render_dir/bracket-edited.json"
sleep 0.2  # lets lvsim finish its log lines
echo "rendered examples/bracket.json with the LumiVex add-in, then updated it with an edit"
echo "lvsim's picture of the held scene after the update: $render_dir/pictures/Bracket.png"
