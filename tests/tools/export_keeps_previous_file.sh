#!/usr/bin/env bash
# A failed export leaves the file it was to replace as it was, and leaves no
# temporary file beside it: once when the host withholds the faces of a body,
# once when the disk is full (a file size limit stands in for it). A reader of
# standard output that goes away fails the export too.
# usage: export_keeps_previous_file.sh LVLINK DESIGN.json
set -u
lvlink=$1
design=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
check() {  # label, then a command that must succeed
  local label=$1
  shift
  if "$@"; then echo "ok: $label"; else echo "FAILED: $label"; failures=$((failures + 1)); fi
}
only_scene_left() { [ "$(ls -A "$dir/out")" = "scene.lvs" ]; }

mkdir "$dir/out"
"$lvlink" export "$design" -o "$dir/out/scene.lvs" || { echo "FAILED: the first export"; exit 1; }
cp "$dir/out/scene.lvs" "$dir/previous.lvs"

sed '$ s/^}$/, "withhold": ["faces"]}/' "$design" >"$dir/withheld.json"
"$lvlink" export "$dir/withheld.json" -o "$dir/out/scene.lvs" 2>"$dir/withheld.err"
check "withheld faces fail the export" [ $? -eq 1 ]
check "the host's reason is shown" grep -q "no faces of a body" "$dir/withheld.err"
check "withheld faces keep the previous file" cmp -s "$dir/previous.lvs" "$dir/out/scene.lvs"
check "withheld faces leave no temporary file" only_scene_left

(
  trap '' XFSZ  # a write past the limit then fails with EFBIG instead of ending lvlink
  ulimit -f 2
  "$lvlink" export "$design" -o "$dir/out/scene.lvs" 2>"$dir/full.err"
)
check "a full disk fails the export" [ $? -eq 1 ]
check "the close failure is shown" grep -q "could not close file" "$dir/full.err"
check "a full disk keeps the previous file" cmp -s "$dir/previous.lvs" "$dir/out/scene.lvs"
check "a full disk leaves no temporary file" only_scene_left

# Without the shell's help: lvlink itself turns the limit's signal into a
# failed write, and a reader that went away into a failed export.
(
  ulimit -f 2
  "$lvlink" export "$design" -o "$dir/out/scene.lvs" 2>"$dir/limit.err"
)
check "the file size limit fails the export" [ $? -eq 1 ]
check "the file size limit is shown as a failure" grep -q "Export failed. Reason:" "$dir/limit.err"
check "the file size limit keeps the previous file" cmp -s "$dir/previous.lvs" "$dir/out/scene.lvs"
check "the file size limit leaves no temporary file" only_scene_left

"$lvlink" export "$design" -o - 2>"$dir/pipe.err" | true
status=${PIPESTATUS[0]}
check "a closed pipe fails the export" [ "$status" -eq 1 ]
check "the closed pipe is shown as a failure" grep -q "Export failed. Reason:" "$dir/pipe.err"

[ "$failures" -eq 0 ]
