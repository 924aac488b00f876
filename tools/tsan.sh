#!/usr/bin/env bash
# Runs the tests of the window's threads — the replication worker, the
# embedded server, the host search and the purge of old versions —, of
# the server's own threads and the client's cancel, and of the store's kept
# threads (the list's readers, the save's parts, the imports' pools, the
# manifest's check, the pulls' reading ahead and the log's copier) under
# ThreadSanitizer, with the tavri program they start built the same way.
# Not part of tools/test.sh: the build instruments every library up to the
# window and takes longer than CI's budget allows beside the other runs.
#
#   tools/tsan.sh [ctest arguments...]   (default: the tests named below)
#
# TAVRI_TSAN_BUILD: build folder (default build/tsan); TAVRI_DEPS as for
# build.sh. The network tests enter namespaces of their own (unshare -n):
# run as root, as CI does.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${TAVRI_TSAN_BUILD:-$top/build/tsan}"
tests=(mainwindow_replication_window_test mainwindow_replication_screenplay_test mainwindow_purge_old_test
       mainwindow_identity_switch_test mainwindow_replication_partners_test mainwindow_network_peers_test
       net_server_test net_host_client_test net_tls_test
       store_kb_workers_test store_kb_list_rows_test store_kb_documents_test store_kb_import_checks_test
       store_kb_import_documents_test store_kb_log_copier_test replication_pull_test net_pull_test replication_manifest_text_test
       replication_import_manifest_test)
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRI_BENCH=OFF \
    ${TAVRI_DEPS:+-DTAVRI_DEPS_DIR="$TAVRI_DEPS"} \
    -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
fi
cmake --build "$build" --target tavri "${tests[@]}"
# A report fails its test; the desktop libraries (Mesa, X11) are not ours and
# not instrumented, so reports whose every frame is theirs are suppressed.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$top/tests/support/tsan.supp"
cd "$build"
if [ $# -gt 0 ]; then
  exec ctest --output-on-failure "$@"
fi
regex=$(IFS='|'; echo "^(${tests[*]})\$")
exec ctest --output-on-failure -R "$regex"
