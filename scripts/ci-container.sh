#!/usr/bin/env bash
# ci-container.sh RELEASE: the workflow's build job (.github/workflows/windows.yml) for RELEASE
# (bookworm or trixie), run here as GitHub runs it: its own steps, read from the workflow, in a
# debian:RELEASE container, as root there, with Docker's default capabilities and seccomp filter,
# over a checkout that another user (uid 1001, as the runner) owns, with CI=true and the GITHUB_*
# variables. Run it as root, before a push that touches scripts/, .ci/ or .github/.
#   ./scripts/ci-container.sh bookworm
# The image is made from a debootstrap --variant=minbase tree (no image registry is reachable) and
# kept in /var/cache/gputemp-ci-container-RELEASE. The steps that use an action are stood in for:
# the checkout by a clone of HEAD, the upload by a check that its path holds files. On a machine
# that cannot run 32-bit programs the emulated machine cannot be made in the container (its mounts
# need CAP_SYS_ADMIN): every step and test that needs no 32-bit program runs, and one line says
# what was left out.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
say() { echo "ci-container: $*"; }
usage() { sed -n '2,13p' "$0" >&2; echo "usage: ci-container.sh [--list] [--workflow FILE] RELEASE" >&2; exit 2; }
# --list: only print the steps as they would run (no root, no podman). --workflow: another file
# than the project's (the host-side test's fixtures).
workflow="$root/.github/workflows/windows.yml"
list=""
while [ $# -gt 1 ]; do
  case "$1" in
    --list) list=yes; shift ;;
    --workflow) workflow="$2"; shift 2 ;;
    *) usage ;;
  esac
done
[ $# -eq 1 ] && [[ "$1" =~ ^[a-z]+$ ]] || usage
release="$1"
job=build
[ -n "$list" ] || [ "$(id -u)" -eq 0 ] || { say "run it as root: it makes the image with debootstrap and runs podman as root" >&2; exit 1; }

# Debian's podman, with runc (crun refuses a host with hybrid cgroups), what makes the image, and
# what reads the workflow.
needed=(python3-yaml)
[ -n "$list" ] || needed+=(podman runc debootstrap debian-archive-keyring)
missing=()
for package in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ -z "$list" ] || { say "--list needs ${missing[*]} (apt-get install ${missing[*]})" >&2; exit 1; }
  say "installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

work="$(mktemp -d "${TMPDIR:-/var/tmp}/gputemp-ci-container.XXXXXX")"
container="gputemp-ci-$release-$$"
podman=(podman --runtime runc --cgroup-manager=cgroupfs)
cleanup() {
  [ -n "$list" ] || "${podman[@]}" rm -f -t 0 "$container" >/dev/null 2>&1 || true
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- The job's steps, as the workflow has them ----
# Each run step becomes a script (its ${{ }} expressions replaced by what they stand for here), each
# action a line of what stands in for it. Anything this cannot stand for fails here, saying so.
workspace=/__w/gputemp/gputemp
/usr/bin/python3 - "$workflow" "$job" "$release" "$workspace" "$work/steps" <<'PY'
import os, re, sys, yaml
workflow, job_name, release, workspace, out = sys.argv[1:]
def fail(text):
    sys.exit(f"ci-container: {os.path.basename(workflow)}, job {job_name}: {text}")
job = (yaml.safe_load(open(workflow)).get("jobs") or {}).get(job_name) or fail("no such job")
matrix = (job.get("strategy") or {}).get("matrix") or {}
if release not in (matrix.get("debian") or []):
    fail(f"{release} is not one of its matrix's releases {matrix.get('debian')}")
# The matrix's values for this release: its own, and what an include adds to it.
values = {"matrix.debian": release}
for extra in matrix.get("include") or []:
    if extra.get("debian") == release:
        values.update({f"matrix.{key}": str(value) for key, value in extra.items()})
container = job.get("container")
image = container.get("image") if isinstance(container, dict) else container
image = re.sub(r"\$\{\{\s*(matrix\.[a-z]+)\s*\}\}", lambda m: values.get(m.group(1), m.group(0)), str(image))
# The image by its digest beside its tag; the image here is made as Debian's is, not pulled.
if not re.fullmatch(rf"debian:{release}@sha256:[0-9a-f]{{64}}", image):
    fail(f"its container is {image!r}, not debian:{release}@sha256:DIGEST")
open(os.path.join(os.path.dirname(out), "image"), "w").write(image + "\n")
values.update({"github.workspace": workspace, "runner.temp": "/__w/_temp", "runner.os": "Linux"})
def expand(text, where):
    def one(m):
        key = m.group(1).strip()
        if key not in values:
            fail(f"{where}: no value here for ${{{{ {key} }}}}")
        return values[key]
    return re.sub(r"\$\{\{(.*?)\}\}", one, str(text))
os.makedirs(out)
for number, step in enumerate(job.get("steps") or [], 1):
    name = step.get("name") or step.get("uses") or step.get("run", "").splitlines()[0]
    where = f"step {number} ({name})"
    for key in step:
        if key not in ("name", "run", "uses", "with", "env", "shell", "working-directory"):
            fail(f"{where}: '{key}' is not taken here")
    base = os.path.join(out, f"{number:02d}")
    open(base + ".name", "w").write(expand(name, where) + "\n")
    env = {**(job.get("env") or {}), **(step.get("env") or {})}
    open(base + ".env", "w").write("".join(f"{k}={expand(v, where)}\n" for k, v in env.items()))
    if "run" in step:
        shell = step.get("shell", "")
        # GitHub's default shell where bash is found, and its bash.
        command = {"": "bash -e {0}", "bash": "bash --noprofile --norc -eo pipefail {0}",
                   "sh": "sh -e {0}"}.get(shell) or fail(f"{where}: shell {shell!r} is not taken here")
        open(base + ".shell", "w").write(command + "\n")
        open(base + ".dir", "w").write(expand(step.get("working-directory", "."), where) + "\n")
        open(base + ".run", "w").write(expand(step["run"], where) + "\n")
    else:
        action = step["uses"].split("@")[0]
        given = {k: expand(v, where) for k, v in (step.get("with") or {}).items()}
        if action == "actions/checkout":
            if set(given) - {"fetch-depth"}:
                fail(f"{where}: the checkout's stand-in takes no {sorted(given)}")
            open(base + ".uses", "w").write(f"checkout {given.get('fetch-depth', 1)}\n")
        elif action == "actions/upload-artifact":
            open(base + ".uses", "w").write(f"upload {given['path']}\n")
        else:
            fail(f"{where}: nothing stands in here for {action}")
PY
steps=("$work"/steps/*.name)
steps=("${steps[@]%.name}")
if [ -n "$list" ]; then
  # The image, then one line for each step, and its script's lines after it, marked "| ".
  echo "image: $(cat "$work/image")"
  number=0
  for step in "${steps[@]}"; do
    number=$((number + 1))
    if [ -f "$step.uses" ]; then
      echo "step $number: uses: $(cat "$step.uses")"
    else
      echo "step $number: run: $(cat "$step.name")"
      sed 's/^/| /' "$step.run"
    fi
  done
  exit 0
fi
say "job $job of ${workflow#"$root"/}, Debian $release: ${#steps[@]} steps; its image $(cat "$work/image") made here as Debian makes it, not pulled by that digest"

source "$root/scripts/test-vm.sh"  # test_vm_kernel_runs_32bit, test_vm_mirror, test_vm_apt_proxy
TEST_VM_RELEASE="$release"
runs_32bit=""
test_vm_kernel_runs_32bit && runs_32bit=yes
# podman's default limits on open files and processes exceed what this machine allows: none are set,
# and the container keeps this machine's. A configuration of its own, so the machine's stays as it is.
printf '[containers]\ndefault_ulimits = []\n' >"$work/containers.conf"
export CONTAINERS_CONF="$work/containers.conf"

# ---- The image: debian:RELEASE, made here ----
# As Debian's own image is: a minbase system with its release's sources and no package lists. Beside
# it, only what this machine's network needs: apt's proxy, and the extra CA certificates (npm's
# registry is reached through them), which the ca-certificates that the first step installs takes in.
cache="/var/cache/gputemp-ci-container-$release"
mirror="$(test_vm_mirror)"
proxy="$(test_vm_apt_proxy)"
recipe="$({ echo "$release $mirror $proxy"; cat /usr/local/share/ca-certificates/* 2>/dev/null || true; } | sha256sum | cut -c1-16)"
image="localhost/gputemp-ci-$release:$recipe"
if ! "${podman[@]}" image exists "$image"; then
  if [ ! -f "$cache/image.tar" ] || [ "$(cat "$cache/recipe" 2>/dev/null)" != "$recipe" ]; then
    say "making the image of Debian $release from $mirror in $cache (once; a few minutes)"
    started=$SECONDS
    rm -rf --one-file-system "$cache"
    mkdir -p "$cache"
    tree="$work/tree"
    [ -z "$proxy" ] || [ -n "${http_proxy:-}" ] || export http_proxy="$proxy"
    debootstrap --variant=minbase "$release" "$tree" "$mirror" >"$cache/make.log" 2>&1 || {
      say "debootstrap of Debian $release from $mirror failed; see $cache/make.log" >&2
      exit 1
    }
    printf 'deb %s %s main\ndeb %s %s-updates main\n' "$mirror" "$release" "$mirror" "$release" >"$tree/etc/apt/sources.list"
    [ -z "$proxy" ] || printf 'Acquire::http::Proxy "%s";\n' "$proxy" >"$tree/etc/apt/apt.conf.d/01proxy"
    cp -a /usr/local/share/ca-certificates/. "$tree/usr/local/share/ca-certificates/" 2>/dev/null || true
    rm -rf "$tree"/var/lib/apt/lists/* "$tree"/var/cache/apt/archives/*.deb
    tar -C "$tree" --numeric-owner -cf "$cache/image.tar" .
    rm -rf --one-file-system "$tree"
    echo "$recipe" >"$cache/recipe"
    say "image made in $((SECONDS - started)) s"
  fi
  "${podman[@]}" import -q "$cache/image.tar" "$image" >/dev/null
fi

# ---- The container, as the runner starts it ----
# The runner's folders, owned by its user; HOME and the workspace as GitHub lays them out.
mkdir -p "$work/w/_temp" "$work/w/${workspace#/__w/}" "$work/home"
chown -R 1001:1001 "$work/w" "$work/home"
# Docker's default capabilities (podman's own default leaves out three of them).
capabilities=CHOWN,DAC_OVERRIDE,FSETID,FOWNER,MKNOD,NET_RAW,SETGID,SETUID,SETFCAP,SETPCAP,NET_BIND_SERVICE,SYS_CHROOT,KILL,AUDIT_WRITE
github=(GITHUB_ACTIONS=true CI=true HOME=/github/home GITHUB_WORKSPACE="$workspace"
        GITHUB_REPOSITORY=gputemp/gputemp GITHUB_EVENT_NAME=push GITHUB_JOB="$job"
        GITHUB_SHA="$(git -C "$root" rev-parse HEAD)" GITHUB_REF=refs/heads/main GITHUB_REF_NAME=main
        GITHUB_REF_TYPE=branch RUNNER_OS=Linux RUNNER_TEMP=/__w/_temp)
environment=()
for variable in "${github[@]}"; do environment+=(-e "$variable"); done
# The seccomp filter is podman's default (Docker's, as GitHub's runners have it); no limit on the
# number of processes, as Docker sets none.
"${podman[@]}" run -d --name "$container" --cap-drop all --cap-add "$capabilities" \
  --pids-limit 0 -v "$work/w:/__w" -v "$work/home:/github/home" \
  --workdir "$workspace" "${environment[@]}" --entrypoint tail "$image" -f /dev/null >/dev/null
say "container $container: root, capabilities $("${podman[@]}" exec "$container" sed -n 's/^CapEff:\t//p' /proc/self/status)," \
  "seccomp $("${podman[@]}" exec "$container" sed -n 's/^Seccomp:\t//p' /proc/self/status)," \
  "the workspace owned by uid $("${podman[@]}" exec "$container" stat -c %u "$workspace")"

# ---- Where no 32-bit program runs ----
left_out=""
if [ -z "$runs_32bit" ]; then
  left_out="this machine cannot run 32-bit programs, and the emulated machine that runs them here cannot be made in a container (it mounts /proc and binfmt_misc, which needs CAP_SYS_ADMIN): left out the Windows-side tests under Wine, run.sh's tests and the Windows job's step but for its release.sh --build-info; ran the set-up, the build, every other host-side test, release.sh --build-info and the upload's check"
  say "$left_out"
fi

# ---- The steps ----
run_started=$SECONDS
number=0
for step in "${steps[@]}"; do
  number=$((number + 1))
  name="$(cat "$step.name")"
  started=$SECONDS
  status=0
  rm -f "$work/status" "$work/output"
  if [ -f "$step.uses" ]; then
    read -r action argument <"$step.uses"
    say "step $number: $name (stood in for: $action)"
    case "$action" in
      checkout)
        # The pushed commit, fetched shallow as the action does, by the runner's user.
        git -c safe.directory="$root" clone -q --no-local --depth "$argument" "file://$root" "$work/w/${workspace#/__w/}"
        chown -R 1001:1001 "$work/w/${workspace#/__w/}"
        ;;
      upload)
        count="$("${podman[@]}" exec "$container" sh -c 'find "$1" -type f 2>/dev/null | wc -l' sh "$argument")" || count=0
        if [ "$count" -gt 0 ]; then
          say "the upload's path $argument holds $count files"
        else
          say "the upload's path $argument holds no file (if-no-files-found: error)" >&2
          status=1
        fi
        ;;
    esac
  else
    script="$(cat "$step.run")"
    if [ -z "$runs_32bit" ]; then
      case "$script" in
        .ci/run)
          script="scripts/setup.sh && scripts/build.sh && scripts/ctest-checked.sh build build/ctest-results.xml --output-on-failure --timeout 900 -L host -E '^run_sh_'" ;;
        *"scripts/test.sh --windows-job"*)
          # Its Windows programs cannot run here; the build-info it writes first can.
          script="scripts/release.sh --build-info build/windows-tests" ;;
      esac
    fi
    say "step $number: $name$([ "$script" = "$(cat "$step.run")" ] || echo " (here: $script)")"
    file="/__w/_temp/step-$number.sh"
    printf '%s\n' "$script" >"$work/w/_temp/step-$number.sh"
    read -r -a shell <<<"$(sed "s|{0}|$file|" "$step.shell")"
    step_environment=()
    while IFS= read -r variable; do step_environment+=(-e "$variable"); done <"$step.env"
    # In the background, so that Ctrl-C ends the run at once (the container is removed on exit);
    # its output kept, to name what failed at the end.
    { "${podman[@]}" exec -i --workdir "$workspace/$(cat "$step.dir")" "${environment[@]}" "${step_environment[@]}" \
        "$container" "${shell[@]}" </dev/null 2>&1 && echo 0 >"$work/status" || echo $? >"$work/status"; } |
      tee "$work/output" &
    wait $! || true
    status="$(cat "$work/status" 2>/dev/null || echo 1)"
  fi
  if [ "$status" -ne 0 ]; then
    failed="$(sed -n '/^The following tests FAILED:/,/^Errors while running CTest/s/^[[:space:]]*[0-9]* - \([^ ]*\) .*/\1/p' "$work/output" 2>/dev/null | paste -sd' ' -)"
    say "step $number ($name) failed with exit code $status after $((SECONDS - started)) s${failed:+, its failed tests: $failed}: the job fails (Debian $release, $((SECONDS - run_started)) s in all)" >&2
    exit 1
  fi
  say "step $number: done in $((SECONDS - started)) s"
done
if [ -n "$left_out" ]; then
  say "$left_out"
  say "every step that ran passed in Debian $release in $((SECONDS - run_started)) s; the job as a whole was not run, so this is no pass of it"
  exit 0
fi
say "job $job passed in Debian $release in $((SECONDS - run_started)) s"
