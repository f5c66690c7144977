#!/usr/bin/env python3
"""The workflow's gate before a release, read from .github/workflows/windows.yml as GitHub reads it
(a YAML reader, python3-yaml): what must hold for the exe on the release page to be the exe that
passed on Windows. Each edit of the table below, which a maintainer could make by mistake, is tried
on the workflow first and must be refused, so that a check which passes everything is caught too.

    ReleaseGate.py SOURCE_DIR
"""
import copy
import os
import re
import shlex
import sys

import yaml

# What the gate requires, and why. Each problem found names one of these.
REQUIREMENTS = {
    "release needs both jobs":
        "The release job needs the build job and the Windows job: without the Windows job it could "
        "ship an exe that never ran on Windows, without the build job one whose suite under Wine "
        "failed.",
    "release only on a version tag":
        "The release job runs only for a pushed version tag (its if: is exactly that, with no "
        "always() or other way past a failed job before it): a branch, a pull request or a failure "
        "releases nothing.",
    "no way around a failure":
        "Neither the build job nor the Windows job, nor any of their steps up to the upload of what "
        "they made or tested, nor the release job or any of its steps, has continue-on-error, and "
        "none of them an if: but the release job's own: a skipped or failed test step would "
        "otherwise leave its job green, and the release would follow.",
    "one artifact, tested and shipped":
        "The build job uploads the package as windows-tests-<release of its matrix>, and the "
        "Windows job and the release job download that same one; the Windows job tests it where it "
        "put it and publishes its one GpuTemp.exe, and the release job ships from it.",
    "test steps as the project runs them":
        "Each test step runs the command the project runs here: .ci/run (scripts/test.sh, the whole "
        "suite), scripts/test.sh --windows-job, and on Windows the package's RunTests.cmake over "
        "the whole package; the release job ships through release.sh --tested alone.",
    "only what release.sh --tested made":
        "After release.sh --tested, the release job only attests and publishes: the attestation and "
        "gh release create name exactly the files it made in dist/, and no other step follows that "
        "could put another exe there or upload one.",
}

TAG_CONDITION = "github.event_name == 'push' && startsWith(github.ref, 'refs/tags/v')"
WINDOWS_COMMAND = 'cmake "-DJUNIT=${{{{ github.workspace }}}}/windows-test-results.xml" -P {package}/RunTests.cmake'
RELEASE_COMMAND = 'scripts/release.sh --tested "{package}" "$GITHUB_REF_NAME"'
BUILD_COMMANDS = [".ci/run", "scripts/test.sh --windows-job"]
CI_RUN_COMMAND = "exec ./scripts/test.sh"
SHIPPED = ["dist/GpuTemp.exe", "dist/SHA256SUMS", "dist/BUILD-INFO.txt"]
# The options of gh release create that take a value, so that the value is not read as a file.
GH_OPTIONS_WITH_VALUES = {"--title", "-t", "--notes", "-n", "--notes-file", "-F", "--target",
                          "--discussion-category", "--notes-start-tag"}


def expression(value):
    """An if: as its expression, without ${{ }} and with single spaces."""
    text = str(value).strip()
    match = re.fullmatch(r"\$\{\{(.*)\}\}", text, re.S)
    if match:
        text = match.group(1)
    return " ".join(text.split())


def needs(job):
    value = job.get("needs") or []
    return [value] if isinstance(value, str) else list(value)


def action(step):
    return str(step.get("uses", "")).split("@")[0]


def run(step):
    return str(step.get("run", "")).strip()


def released_files(command):
    """The files that a step's gh release create uploads, or None when it has no such command."""
    for line in command.replace("\\\n", " ").splitlines():
        words = shlex.split(line, comments=True)
        for start in range(len(words) - 2):
            if words[start:start + 3] == ["gh", "release", "create"]:
                files, skip = [], False
                for word in words[start + 4:]:
                    if word in ("&&", ";", "|", "||"):
                        break
                    if skip:
                        skip = False
                    elif word.startswith("-"):
                        skip = word in GH_OPTIONS_WITH_VALUES
                    else:
                        files.append(word)
                return files
    return None


def index_of(steps, found):
    return next((number for number, step in enumerate(steps) if found(step)), None)


def problems_of(workflow, ci_run):
    """Each problem as (requirement, what is wrong)."""
    problems = []

    def problem(requirement, text):
        assert requirement in REQUIREMENTS
        problems.append((requirement, text))

    jobs = workflow.get("jobs") or {}
    build, windows, release = (jobs.get(name) for name in ("build", "windows", "release"))
    for name, job in (("build", build), ("windows", windows), ("release", release)):
        if not isinstance(job, dict):
            problem("one artifact, tested and shipped", f"the workflow has no job {name}")
    if problems:
        return problems

    # The release job's place in the chain, and when it runs.
    if not {"build", "windows"} <= set(needs(release)):
        problem("release needs both jobs", f"the release job needs {needs(release)}")
    if "build" not in needs(windows):
        problem("one artifact, tested and shipped", f"the Windows job needs {needs(windows)}, not the build job")
    triggers = workflow.get("on", workflow.get(True))
    if not (triggers == "push" or (isinstance(triggers, (list, dict)) and "push" in triggers)):
        problem("release only on a version tag", f"the workflow does not run on a push ({triggers!r})")
    if "if" not in release or expression(release["if"]) != TAG_CONDITION:
        problem("release only on a version tag",
                f"the release job's if: is {release.get('if')!r}, not ${{{{ {TAG_CONDITION} }}}}")

    # Steps, and where each job's part ends: what it made or tested is uploaded.
    build_steps = build.get("steps") or []
    windows_steps = windows.get("steps") or []
    release_steps = release.get("steps") or []
    build_upload = index_of(build_steps, lambda step: action(step) == "actions/upload-artifact")
    exe_upload = index_of(windows_steps, lambda step: action(step) == "actions/upload-artifact"
                          and str((step.get("with") or {}).get("path", "")).endswith("/GpuTemp.exe"))
    if build_upload is None:
        problem("one artifact, tested and shipped", "the build job uploads nothing")
        build_upload = len(build_steps)
    if exe_upload is None:
        problem("one artifact, tested and shipped", "the Windows job does not publish the GpuTemp.exe it tested")
        exe_upload = len(windows_steps)

    for name, job, steps in (("build", build, build_steps[:build_upload + 1]),
                             ("Windows", windows, windows_steps[:exe_upload + 1]),
                             ("release", release, release_steps)):
        keys = ["continue-on-error"] + ([] if name == "release" else ["if"])
        for key in keys:
            if key in job:
                problem("no way around a failure", f"the {name} job has {key}: {job[key]!r}")
        for step in steps:
            for key in ("if", "continue-on-error"):
                if key in step:
                    label = step.get("name") or step.get("uses") or run(step)
                    problem("no way around a failure", f"the {name} job's step '{label}' has {key}: {step[key]!r}")

    # The one artifact.
    releases = ((build.get("strategy") or {}).get("matrix") or {}).get("debian") or []
    uploaded = (build_steps[build_upload].get("with") or {}) if build_upload < len(build_steps) else {}
    if uploaded.get("name") != "windows-tests-${{ matrix.debian }}" or str(uploaded.get("path", "")).rstrip("/") != "build/windows-tests":
        problem("one artifact, tested and shipped",
                f"the build job uploads {uploaded.get('name')!r} from {uploaded.get('path')!r}, "
                "not windows-tests-${{ matrix.debian }} from build/windows-tests")

    def download(steps, job):
        found = [step.get("with") or {} for step in steps if action(step) == "actions/download-artifact"]
        if len(found) != 1:
            problem("one artifact, tested and shipped", f"the {job} job downloads {len(found)} artifacts, not one")
            return None, None
        return found[0].get("name"), str(found[0].get("path", "")).rstrip("/")

    tested, tested_at = download(windows_steps, "Windows")
    shipped, shipped_at = download(release_steps, "release")
    if tested is not None and tested not in [f"windows-tests-{name}" for name in releases]:
        problem("one artifact, tested and shipped", f"the Windows job tests {tested!r}, which the build job does not upload")
    if tested is not None and shipped is not None and shipped != tested:
        problem("one artifact, tested and shipped", f"the release job ships {shipped!r}, the Windows job tested {tested!r}")
    if exe_upload < len(windows_steps):
        published = str((windows_steps[exe_upload].get("with") or {}).get("path", ""))
        if tested_at is not None and not published.startswith(tested_at + "/"):
            problem("one artifact, tested and shipped", f"the Windows job publishes {published}, not the exe of the package it tested")

    # The commands.
    build_runs = [run(step) for step in build_steps[:build_upload] if "run" in step]
    for command in BUILD_COMMANDS:
        if command not in build_runs:
            problem("test steps as the project runs them", f"the build job does not run {command} (its steps run {build_runs})")
    ci_commands = [line.strip() for line in ci_run.splitlines() if line.strip() and not line.lstrip().startswith("#")]
    if not ci_commands or ci_commands[-1] != CI_RUN_COMMAND:
        problem("test steps as the project runs them", f".ci/run ends with {ci_commands[-1:]}, not {CI_RUN_COMMAND}")
    windows_runs = [run(step) for step in windows_steps if "run" in step]
    expected = WINDOWS_COMMAND.format(package=tested_at)
    if windows_runs != [expected]:
        problem("test steps as the project runs them", f"the Windows job runs {windows_runs}, not [{expected}] alone")
    expected = RELEASE_COMMAND.format(package=shipped_at)
    releasing = [command for command in (run(step) for step in release_steps) if "release.sh" in command]
    if releasing != [expected]:
        problem("test steps as the project runs them", f"the release job runs {releasing}, not [{expected}]")

    # After release.sh --tested: its files attested and published, and nothing else.
    made = index_of(release_steps, lambda step: "release.sh --tested" in run(step))
    published = False
    for step in release_steps[(made if made is not None else len(release_steps)) + 1:]:
        label = step.get("name") or step.get("uses") or run(step)
        if action(step) == "actions/attest":
            subjects = str((step.get("with") or {}).get("subject-path", "")).split()
            if subjects != SHIPPED:
                problem("only what release.sh --tested made", f"the attestation names {subjects}, not {SHIPPED}")
        elif "run" in step and released_files(run(step)) is not None and not published:
            published = True
            files = released_files(run(step))
            if files != SHIPPED:
                problem("only what release.sh --tested made", f"the release uploads {files}, not {SHIPPED}")
            if re.search(r"\bgh\s+release\s+(upload|edit)\b", run(step)):
                problem("only what release.sh --tested made", f"the step '{label}' changes the release's files after it")
        else:
            problem("only what release.sh --tested made", f"the step '{label}' follows release.sh --tested")
    if not published:
        problem("only what release.sh --tested made", "no step after release.sh --tested runs gh release create")
    return problems


def windows_test_step(workflow):
    steps = workflow["jobs"]["windows"]["steps"]
    return steps[index_of(steps, lambda step: "RunTests.cmake" in run(step))]


def windows_download(workflow):
    steps = workflow["jobs"]["windows"]["steps"]
    return steps[index_of(steps, lambda step: action(step) == "actions/download-artifact")]["with"]


def build_suite_step(workflow):
    steps = workflow["jobs"]["build"]["steps"]
    return steps[index_of(steps, lambda step: run(step) == ".ci/run")]


def release_job(workflow):
    return workflow["jobs"]["release"]


def publish_step(workflow):
    steps = release_job(workflow)["steps"]
    return steps[index_of(steps, lambda step: released_files(run(step)) is not None)]


def attest_step(workflow):
    steps = release_job(workflow)["steps"]
    return steps[index_of(steps, lambda step: action(step) == "actions/attest")]["with"]


def after_release_files(workflow, step):
    steps = release_job(workflow)["steps"]
    steps.insert(index_of(steps, lambda found: "release.sh --tested" in run(found)) + 1, step)


# Edits, each of which alone let an untested exe reach the release page: (what, the edit, the
# requirement it breaks).
EDITS = [
    ("the release job needs the build job only",
     lambda w: release_job(w).update(needs=["build"]), "release needs both jobs"),
    ("the release job runs always()",
     lambda w: release_job(w).update({"if": "${{ always() && " + TAG_CONDITION + " }}"}), "release only on a version tag"),
    ("the release job runs on every push",
     lambda w: release_job(w).pop("if"), "release only on a version tag"),
    ("continue-on-error on the Windows job",
     lambda w: w["jobs"]["windows"].update({"continue-on-error": True}), "no way around a failure"),
    ("continue-on-error on the Windows job's test step",
     lambda w: windows_test_step(w).update({"continue-on-error": True}), "no way around a failure"),
    ("if: false on the Windows job's test step",
     lambda w: windows_test_step(w).update({"if": False}), "no way around a failure"),
    ("continue-on-error on the build job's suite",
     lambda w: build_suite_step(w).update({"continue-on-error": True}), "no way around a failure"),
    ("the Windows job tests bookworm's package while the release ships trixie's",
     lambda w: windows_download(w).update(name="windows-tests-bookworm"), "one artifact, tested and shipped"),
    ("the Windows job runs a part of the package",
     lambda w: windows_test_step(w).update(run=run(windows_test_step(w)).replace(" -P", " -DTESTS=app_startup -P")),
     "test steps as the project runs them"),
    ("the release uploads the build job's own exe",
     lambda w: publish_step(w).update(run=run(publish_step(w)).replace("dist/GpuTemp.exe", "build/app/GpuTemp.exe")),
     "only what release.sh --tested made"),
    ("the release uploads one more file",
     lambda w: publish_step(w).update(run=run(publish_step(w)).replace("dist/BUILD-INFO.txt", "dist/BUILD-INFO.txt build/app/GpuTemp.exe")),
     "only what release.sh --tested made"),
    ("the publishing step replaces the exe after the release is made",
     lambda w: publish_step(w).update(run=run(publish_step(w)) + '\ngh release upload "$GITHUB_REF_NAME" build/app/GpuTemp.exe --clobber'),
     "only what release.sh --tested made"),
    ("an exe built after release.sh --tested is put into dist/",
     lambda w: after_release_files(w, {"name": "Rebuild", "run": "scripts/build.sh && cp build/app/GpuTemp.exe dist/"}),
     "only what release.sh --tested made"),
    ("the attestation names another exe",
     lambda w: attest_step(w).update({"subject-path": "build/app/GpuTemp.exe"}), "only what release.sh --tested made"),
]


def main():
    source = sys.argv[1]
    with open(os.path.join(source, ".github/workflows/windows.yml")) as file:
        workflow = yaml.safe_load(file)
    with open(os.path.join(source, ".ci/run")) as file:
        ci_run = file.read()

    print("The release gate requires:")
    for name, why in REQUIREMENTS.items():
        print(f"- {name}: {why}")
    failed = False
    for what, edit, broken in EDITS:
        edited = copy.deepcopy(workflow)
        edit(edited)
        found = {requirement for requirement, _ in problems_of(edited, ci_run)}
        if broken not in found:
            print(f"FAILED: the edit '{what}' passes the gate (it breaks '{broken}'; found {sorted(found)})")
            failed = True
        else:
            print(f"ok: refused, '{broken}': {what}")
    problems = problems_of(workflow, ci_run)
    for requirement, text in problems:
        print(f"FAILED: {requirement}: {text}")
    if not problems:
        print("ok: .github/workflows/windows.yml gates the release as required")
    return 1 if failed or problems else 0


if __name__ == "__main__":
    sys.exit(main())
