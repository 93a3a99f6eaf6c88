# The planted runs of tests/kit/check-kit, sourced inside the prefix from the kit's folder: the
# runner and run-tests.cmd over planted programs, and the user's own state that every run must
# give back. Each finding goes through fail.
unzip -q "$kit" run-tests.cmd tests/kit_runner.exe
# The planted programs of a run, by the names of their kinds (see tests/kit/planted_test.cpp).
plant() { # kind...
  local kind
  rm -f tests/*_test.exe
  for kind in "$@"; do
    if [ "$kind" = kit ]; then cp "$planted" tests/kit_planted_test.exe; else cp "$planted" "tests/planted_${kind}_test.exe"; fi
  done
}
mkdir -p tests/platform && cp "$planted" tests/platform/WerFault.exe
run() { # name arguments...: the run's status, its output in name.txt
  local name=$1
  shift
  timeout 120 wine cmd /c run-tests.cmd "$@" </dev/null >"$name.raw" 2>"$name.err"
  local status=$?
  console_text "$name.raw" >"$name.txt"
  [ "$status" = 124 ] && fail "the $name run did not end within 120 s"
  return "$status"
}
has() { # name pattern message
  grep -aqE "$2" "$1.txt" || fail "$3; the $1 run said:"$'\n'"$(cat "$1.txt")$(errors_text "$1.err")"
}

# The user's own state: a product key, a desktop link, a Start-menu folder with a link of
# another product, the shell folders; each run must give it back byte for byte.
folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
shell='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders'
wine reg add 'HKCU\Software\Quilmora\Tessaven' /v InstallPath /d 'C:\user-product' /f >/dev/null
user=$(ls "$WINEPREFIX/drive_c/users" | grep -avx Public)
desktop="$WINEPREFIX/drive_c/users/$user/Desktop"
menu="$WINEPREFIX/drive_c/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
printf "the user's link" >"$desktop/Tessaven.lnk"
mkdir -p "$menu/Quilmora/Other" && printf "the user's entry" >"$menu/Quilmora/Other/x.lnk"
state() {
  wine reg query 'HKCU\Software\Quilmora' /s 2>&1 | tr -d '\r'
  wine reg query "$folders" 2>&1 | tr -d '\r' | sort
  wine reg query "$shell" 2>&1 | tr -d '\r' | sort
  # Without Temporary System Parameters: Wine's own volatile copy of the session's settings,
  # which any of its windowed programs (wineconsole) may write as it starts or ends.
  wine reg query 'HKCU\Software\Wine' /s 2>&1 | tr -d '\r' | grep -av '^$' |
    awk '/^HKEY_/ { wines = /Temporary System Parameters/ } !wines'
  wine reg query 'HKCU\Software\RavokShortcut-kit' 2>&1 | tr -d '\r' | head -n 1
  (cd "$desktop" && md5sum Tessaven.lnk 2>&1)
  (cd "$menu" && find Quilmora -type f -exec md5sum {} + 2>&1 | sort && find Quilmora | sort)
  [ -e "$WINEPREFIX/drive_c/tests" ] && echo "C:\\tests exists"
  [ -e saved-user-state ] && echo "saved-user-state exists"
}
state >users-state.txt
as_before() { # when
  state >state-now.txt
  cmp -s users-state.txt state-now.txt ||
    fail "the user's state is not as it was $1:"$'\n'"$(diff users-state.txt state-now.txt)"
}

# Ended by force after a program changed the user's state: the journal holds what is set aside,
# and --restore gives it all back, saying what.
plant kit kills
run killed 5
grep -aq 'C:\\changed' <(wine reg query 'HKCU\Software\Quilmora\Tessaven' /v InstallPath 2>&1) ||
  fail "the run was not ended while the tests' product key was in place"
[ -f saved-user-state/journal.txt ] || fail "the run ended by force left no journal"
run restore --restore
status=$?
[ "$status" = 0 ] || fail "--restore ended with status $status"
has restore 'ended before it gave the user.s state back' "--restore did not say what it found"
has restore '^  gave back HKCU\\Software\\Quilmora$' "--restore did not name the product key"
has restore "^  gave back C:\\\\users\\\\$user\\\\Desktop\\\\Tessaven.lnk$" "--restore did not name the link"
has restore '^  removed the tests. C:\\tests$' "--restore did not name C:\\tests"
as_before "after --restore"

# The whole planted kit, and a second run started while it goes. Through it a Wine process
# holds HKCU\Software\Wine open, as Wine's own do: the runner gives keys back in place, so
# that what it holds is still the key.
cp "$planted" hold_key.exe
timeout 150 wine hold_key.exe --hold-wine-key holder-go </dev/null >holder.raw 2>&1 &
holder=$!
for _ in $(seq 300); do
  grep -aq '^holding' holder.raw 2>/dev/null && break
  sleep 0.1
done
grep -aq '^holding' holder.raw ||
  fail "the key holder did not open HKCU\\Software\\Wine within 30 s; it said: $(tr -d '\r' <holder.raw)"
plant kit 'crash_&' hang leaves helper
timeout 120 wine cmd /c run-tests.cmd 5 </dev/null >first.raw 2>first.err &
first=$!
for _ in $(seq 300); do
  grep -aq 'programs, each within' first.raw 2>/dev/null && break
  sleep 0.1
done
run second 5
status=$?
wait "$first"
first_status=$?
: >holder-go
wait "$holder"
grep -aq '^written through the handle held: 0, removed: 0' holder.raw ||
  fail "the key held through the run: \"$(tr -d '\r' <holder.raw)\", expected \"written through the handle held: 0, removed: 0\""
console_text first.raw >first.txt
[ "$status" = 2 ] || fail "the second run ended with status $status, expected 2"
has second '^another run of the kit is going on' "the second run did not refuse at once"
has second '^0 passed, 0 failed$' "the second run gave no summary line"
[ "$first_status" = 1 ] || fail "the planted run ended with status $first_status, expected 1"
has first '^5 passed, 4 failed$' "the planted run did not count 5 passed and 4 failed"
has first '^  planted_hang_test: did not end within 5 s' "the hang was not ended"
grep -aq '^awake after 1 s' results/planted_hang_test.log 2>/dev/null ||
  fail "the hang was ended before its first second: the time limit is not 5 s"
has first '^  planted_crash_&_test: ended with exit code 3$' "the crash was not told"
has first '^  planted_leaves_test: ended \(exit code 0\) but left 1 processes running \(planted_leaves_test.exe\)' \
  "the process left running was not named"
has first "^  left running: WerFault.exe \(Windows Error Reporting.*not the test's own\); ended$" \
  "the platform's helper was not told from the test's own"
has first '^PASS planted_helper_test' "a platform's helper left running failed the test"
has first '^  skipped kit_planted_test.IsSkipped: planted reason$' "the skip and its reason were not told"
xmllint --noout results/junit.xml 2>/dev/null || fail "results/junit.xml is no well-formed XML"
suites=$(grep -ac '<testsuite ' results/junit.xml)
[ "$suites" = 6 ] || fail "$suites suites in junit.xml, expected 6"
failures=$(grep -ac '<failure' results/junit.xml)
[ "$failures" = 4 ] || fail "$failures failures in junit.xml, expected 4"
wait_ended 'planted_(hang|leaves|helper)_test|WerFault' || fail "a planted program still runs"
as_before "after the planted run"

# Refused runs change nothing: not the results, not the user's state.
cp results/junit.xml junit-before.xml
mkdir "$WINEPREFIX/drive_c/tests"
run scratch 5
status=$?
rmdir "$WINEPREFIX/drive_c/tests"
[ "$status" = 2 ] || fail "the run with C:\\tests there ended with status $status, expected 2"
has scratch '^C:\\tests exists' "the run with C:\\tests there did not say why it refused"
for arguments in abc 4294968 0 '5 6'; do
  # shellcheck disable=SC2086 # the arguments are words
  run usage $arguments
  status=$?
  [ "$status" = 2 ] || fail "run-tests.cmd $arguments ended with status $status, expected 2"
  has usage '^usage: run-tests.cmd \[SECONDS \| --restore\]$' "run-tests.cmd $arguments showed no usage"
  has usage '^0 passed, 0 failed$' "run-tests.cmd $arguments gave no summary line"
done
cmp -s junit-before.xml results/junit.xml || fail "a refused run changed results/junit.xml"
as_before "after the refused runs"

# Ctrl+C in the console: the run ends the program, gives the state back and says so.
plant kit interrupts
timeout 120 wine wineconsole cmd /c "run-tests.cmd 5 >interrupted.raw 2>&1" </dev/null
# The console ends with cmd; the runner goes on giving back.
wait_ended 'kit_runner' || fail "the runner did not end after Ctrl+C"
console_text interrupted.raw >interrupted.txt
has interrupted '^  planted_interrupts_test: the run was stopped \(Ctrl\+C' "Ctrl+C did not stop the run"
has interrupted '^  gave back HKCU\\Software\\Quilmora$' "Ctrl+C did not give the product key back"
as_before "after Ctrl+C"

# Ended by force once more; the next run gives it all back before its programs. Nothing of
# that run passes, so it fails.
plant kit kills
run killed-again 5
plant skips
run skips 5
status=$?
has skips 'ended before it gave the user.s state back' "the next run did not give back first"
has skips "^  gave back C:\\\\users\\\\$user\\\\Desktop\\\\Tessaven.lnk$" "the next run did not name the link"
[ "$status" = 1 ] || fail "a run where nothing passed ended with status $status, expected 1"
has skips '^0 passed, 0 failed$' "the run where nothing passed did not say so"
as_before "after the next run"

# A folder longer than the runner takes: refused, saying how long it may be.
long=$(printf 'a%.0s' $(seq 200))
mkdir -p "$long" && cp -r run-tests.cmd tests "$long/"
(cd "$long" && timeout 60 wine cmd /c run-tests.cmd 5 </dev/null >../long.raw 2>../long.err)
status=$?
console_text long.raw >long.txt
[ "$status" = 2 ] || fail "the kit in a folder too long ended with status $status, expected 2"
has long 'folders of up to 199 characters' "the kit in a folder too long was not refused"
as_before "at the end"
