#!/usr/bin/env python3
"""The release gate: .github/workflows/windows.yml, read as GitHub reads it (a YAML reader,
python3-yaml), must be the reviewed form in ReleaseGate.yml beside this script, the only file of
.github/workflows/, and .ci/run its command. Any key that the form does not have, at any level,
any step added, removed or moved, any other value or command fails, naming the path and what to
review; only an action's pinned commit (and the version in its comment, which no YAML reader
sees) may differ. The edits below, each of which would let an exe that did not pass on Windows
reach the release page, are tried on the workflow first and must fail it, and a workflow whose
pins all moved must pass, so that a comparison which passes everything, or refuses everything, is
caught too.

    ReleaseGate.py SOURCE_DIR
"""
import copy
import os
import re
import sys

import yaml

FORM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ReleaseGate.yml")


class UniqueKeyLoader(yaml.SafeLoader):
    """A key twice in one mapping is refused (the reader would keep one, GitHub refuses the file),
    and so is a merge key (<<), which GitHub does not merge."""

    def construct_mapping(self, node, deep=False):
        seen = set()
        for key_node, _ in node.value:
            if key_node.tag == "tag:yaml.org,2002:merge":
                raise yaml.constructor.ConstructorError(None, None, "a merge key (<<)",
                                                        key_node.start_mark)
            key = self.construct_object(key_node, deep=True)
            if key in seen:
                raise yaml.constructor.ConstructorError(None, None, f"the key {key!r} twice",
                                                        key_node.start_mark)
            seen.add(key)
        return super().construct_mapping(node, deep)


def load(text):
    return yaml.load(text, Loader=UniqueKeyLoader)


def key_name(key):
    # YAML 1.1 reads an unquoted on as true; GitHub reads it as the key on.
    return "on" if key is True else str(key)


def step_label(step):
    if not isinstance(step, dict):
        return repr(step)
    if "name" in step:
        return str(step["name"])
    if "uses" in step:
        return "uses " + str(step["uses"]).split("@")[0]
    lines = str(step.get("run", "")).strip().splitlines()
    return "run " + lines[0] if lines else repr(step)


def labels(steps):
    """Each step's label, made unique by its count where one repeats."""
    seen, result = {}, []
    for step in steps:
        label = step_label(step)
        seen[label] = seen.get(label, 0) + 1
        result.append(label if seen[label] == 1 else f"{label} (#{seen[label]})")
    return result


def differences(reviewed, actual, path):
    """Each difference as (path, what is wrong). Paths read like jobs.windows.steps[1] 'Name'.with."""
    if isinstance(reviewed, dict):
        if not isinstance(actual, dict):
            yield path, f"is {actual!r}, not the mapping reviewed"
            return
        for key in actual:
            if key not in reviewed:
                yield (f"{path}.{key_name(key)}".lstrip("."),
                       f"a key that the reviewed form does not have: {actual[key]!r}")
        for key in reviewed:
            where = f"{path}.{key_name(key)}".lstrip(".")
            if key not in actual:
                yield where, "missing: the reviewed form has it"
            elif key == "steps" and isinstance(reviewed[key], list) and isinstance(actual[key], list):
                yield from step_differences(reviewed[key], actual[key], where)
            else:
                yield from differences(reviewed[key], actual[key], where)
    elif isinstance(reviewed, list):
        if not isinstance(actual, list):
            yield path, f"is {actual!r}, not the list reviewed"
            return
        if len(actual) != len(reviewed):
            yield path, f"holds {len(actual)} items, not the {len(reviewed)} reviewed: {actual!r}"
            return
        for number, (one, other) in enumerate(zip(reviewed, actual)):
            yield from differences(one, other, f"{path}[{number}]")
    elif path.endswith(".uses") and isinstance(actual, str) and isinstance(reviewed, str):
        if actual.split("@")[0] != reviewed:
            yield path, f"is {actual.split('@')[0]}, not the action reviewed, {reviewed}"
    elif type(actual) is not type(reviewed) or actual != reviewed:
        yield path, f"is {actual!r}, not {reviewed!r} as reviewed"


def step_differences(reviewed, actual, path):
    reviewed_labels, actual_labels = labels(reviewed), labels(actual)
    for number, label in enumerate(actual_labels):
        if label not in reviewed_labels:
            yield f"{path}[{number}] '{label}'", "a step that the reviewed form does not have"
    for label in reviewed_labels:
        if label not in actual_labels:
            yield f"{path} '{label}'", "a step of the reviewed form is not there"
    both_reviewed = [label for label in reviewed_labels if label in actual_labels]
    both_actual = [label for label in actual_labels if label in reviewed_labels]
    if both_actual != both_reviewed:
        yield path, f"steps in another order than reviewed: {both_actual}"
    for number, label in enumerate(actual_labels):
        if label in reviewed_labels:
            yield from differences(reviewed[reviewed_labels.index(label)], actual[number],
                                   f"{path}[{number}] '{label}'")


def ci_commands(text):
    return [line.strip() for line in text.splitlines() if line.strip() and not line.lstrip().startswith("#")]


def problems_of(form, workflow_text, ci_run):
    """Each problem as (path, what is wrong), the workflow given as its text."""
    try:
        workflow = load(workflow_text)
    except yaml.YAMLError as error:
        return [("(the file)", f"not read as GitHub would read it: {error}")]
    return problems_of_workflow(form, workflow, ci_run)


def problems_of_workflow(form, workflow, ci_run):
    problems = list(differences(form["workflow"], workflow, ""))
    if ci_commands(ci_run) != form["ci-run"]:
        problems.append(("ci-run", f".ci/run runs {ci_commands(ci_run)}, not {form['ci-run']} as reviewed"))
    return problems


def why_of(form, path):
    """The reason of the longest part of the form that the path falls under."""
    plain = re.sub(r"\[\d+\]( '[^']*')?", "", path)
    parts = plain.split(".")
    for length in range(len(parts), 0, -1):
        if ".".join(parts[:length]) in form["why"]:
            return form["why"][".".join(parts[:length])]
    return form["why"]["any other key"]


def report(form, path, what):
    message = f"FAILED: {path}: {what}.\n  Review: {why_of(form, path)}"
    if "does not have" in what:
        message += f"\n  {form['why']['any other key']}"
    return message + ("\n  If the change is right, make tests/workflows/ReleaseGate.yml say so in the same"
                      " commit.")


# The edits of the self-check: (what, the edit of the loaded workflow, the path a problem must name).
def job(name):
    return lambda workflow: workflow["jobs"][name]


def step(job_name, label):
    def find(workflow):
        steps = workflow["jobs"][job_name]["steps"]
        return steps[labels(steps).index(label)]
    return find


def insert(job_name, after_label, new_step):
    def edit(workflow):
        steps = workflow["jobs"][job_name]["steps"]
        steps.insert(labels(steps).index(after_label) + 1, new_step)
    return edit


def update(find, **values):
    """The edit that sets keys (continue_on_error for continue-on-error) in what find finds."""
    keys = {key.replace("_", "-"): value for key, value in values.items()}
    return lambda workflow: find(workflow).update(keys)


def edit_run(find, old, new):
    return lambda workflow: find(workflow).update(run=find(workflow)["run"].replace(old, new))


def with_of(job_name, label):
    return lambda workflow: step(job_name, label)(workflow)["with"]


TEST_STEP = "Run the suite, every test of it passing"
SUITE_STEP = "Build, and run the whole suite under Wine"
MAKING_STEP = "Run the Windows job's step under Wine"
RELEASE_STEP = "Make the release files"
PUBLISH_STEP = "Publish the release"
DOWNLOAD = "uses actions/download-artifact"
TAG = "github.event_name == 'push' && startsWith(github.ref, 'refs/tags/v')"
TESTED = f"jobs.windows.steps[1] '{TEST_STEP}'"
PUBLISHED = f"jobs.release.steps[5] '{PUBLISH_STEP}'"
TESTED_PACKAGE = f"jobs.windows.steps[0] '{DOWNLOAD}'.with"
SHIPPED_PACKAGE = f"jobs.release.steps[1] '{DOWNLOAD}'.with"
IGNORING_SHELL = {"run": {"shell": "bash -c true {0}"}}


def swap_windows_steps(workflow):
    steps = workflow["jobs"]["windows"]["steps"]
    steps.insert(1, steps.pop(2))


def drop_making_step(workflow):
    steps = workflow["jobs"]["build"]["steps"]
    steps.pop(labels(steps).index(MAKING_STEP))


EDITS = [
    # The wiring of the release.
    ("the release job needs the build job only",
     update(job("release"), needs=["build"]), "jobs.release.needs"),
    ("the release job runs always()",
     update(job("release"), **{"if": "${{ always() && " + TAG + " }}"}), "jobs.release.if"),
    ("the release job runs on every push",
     lambda workflow: workflow["jobs"]["release"].pop("if"), "jobs.release.if"),
    ("continue-on-error on the Windows job",
     update(job("windows"), continue_on_error=True), "jobs.windows.continue-on-error"),
    ("continue-on-error on the Windows job's test step",
     update(step("windows", TEST_STEP), continue_on_error=True), f"{TESTED}.continue-on-error"),
    ("if: false on the Windows job's test step",
     update(step("windows", TEST_STEP), **{"if": False}), f"{TESTED}.if"),
    ("continue-on-error on the build job's suite",
     update(step("build", SUITE_STEP), continue_on_error=True),
     f"jobs.build.steps[3] '{SUITE_STEP}'.continue-on-error"),
    ("a fourth job",
     lambda workflow: workflow["jobs"].update(publish={"runs-on": "ubuntu-latest",
                                                       "steps": [{"run": "true"}]}),
     "jobs.publish"),
    # What a step runs.
    ("a shell on the Windows job's test step that ignores its script",
     update(step("windows", TEST_STEP), shell="cmd /c exit 0 & rem {0}"), f"{TESTED}.shell"),
    ("defaults: run: shell: on the Windows job",
     update(job("windows"), defaults=IGNORING_SHELL), "jobs.windows.defaults"),
    ("defaults: run: shell: on the workflow",
     lambda workflow: workflow.update(defaults=IGNORING_SHELL), "defaults"),
    ("the Windows job runs a part of the package",
     edit_run(step("windows", TEST_STEP), " -P", " -DTESTS=app_startup -P"), f"{TESTED}.run"),
    ("the build job's step that makes the package runs another command",
     edit_run(step("build", MAKING_STEP), "--windows-job", "-R app_startup"),
     f"jobs.build.steps[4] '{MAKING_STEP}'.run"),
    (".ci/run ends without the suite", None, "ci-run"),
    # What the tests select.
    ("a GoogleTest filter in the workflow's env",
     lambda workflow: workflow.update(env={"GTEST_FILTER": "-ProgramTest.*"}), "env"),
    ("a shard in the Windows job's env",
     update(job("windows"), env={"GTEST_TOTAL_SHARDS": "2", "GTEST_SHARD_INDEX": "0"}), "jobs.windows.env"),
    ("the project's emulator in the test step's env",
     update(step("windows", TEST_STEP), env={"GPUTEMP_TEST_EMULATOR": "cmd"}), f"{TESTED}.env"),
    ("CI set to something else for the build job",
     update(job("build"), env={"CI": "false"}), "jobs.build.env"),
    ("CI set in the build job's container",
     update(job("build"), container={"image": "${{ matrix.image }}", "env": {"CI": ""}}),
     "jobs.build.container"),
    # What writes the package between its making and its use.
    ("a step after the package's making",
     insert("build", MAKING_STEP,
            {"name": "Touch", "run": "cp build/app/GpuTemp.exe build/windows-tests/tests/e2e/"}),
     "jobs.build.steps[5] 'Touch'"),
    ("a step in the Windows job before the suite",
     insert("windows", DOWNLOAD, {"name": "Tidy", "run": "echo > windows-tests/BUILD-INFO.txt"}),
     "jobs.windows.steps[1] 'Tidy'"),
    ("a step in the release job before release.sh",
     insert("release", DOWNLOAD, {"name": "Refresh", "run": "scripts/build.sh"}),
     "jobs.release.steps[2] 'Refresh'"),
    ("the release uploads the build job's own exe",
     edit_run(step("release", PUBLISH_STEP), "dist/GpuTemp.exe", "build/app/GpuTemp.exe"),
     f"{PUBLISHED}.run"),
    ("the publishing step replaces the exe after the release is made",
     edit_run(step("release", PUBLISH_STEP), 'notes.md"',
              'notes.md"\ngh release upload "$GITHUB_REF_NAME" x.exe --clobber'),
     f"{PUBLISHED}.run"),
    ("an exe built after release.sh --tested is put into dist/",
     insert("release", RELEASE_STEP,
            {"name": "Rebuild", "run": "scripts/build.sh && cp build/app/GpuTemp.exe dist/"}),
     "jobs.release.steps[4] 'Rebuild'"),
    ("the attestation names another exe",
     update(with_of("release", "Attest where they were built"), subject_path="build/app/GpuTemp.exe"),
     "jobs.release.steps[4] 'Attest where they were built'.with.subject-path"),
    ("the Windows job publishes before it tests", swap_windows_steps, "jobs.windows.steps"),
    ("the build job does not make the package", drop_making_step, f"jobs.build.steps '{MAKING_STEP}'"),
    # Where the package comes from.
    ("the Windows job tests bookworm's package while the release ships trixie's",
     update(with_of("windows", DOWNLOAD), name="windows-tests-bookworm"), f"{TESTED_PACKAGE}.name"),
    ("the Windows job downloads another run's package",
     update(with_of("windows", DOWNLOAD), run_id="${{ github.event.workflow_run.id }}"),
     f"{TESTED_PACKAGE}.run-id"),
    ("the release downloads from another repository",
     update(with_of("release", DOWNLOAD), repository="someone/else"), f"{SHIPPED_PACKAGE}.repository"),
    ("the release downloads with a token of its own",
     update(with_of("release", DOWNLOAD), github_token="${{ secrets.OTHER }}"),
     f"{SHIPPED_PACKAGE}.github-token"),
    ("the release's package goes into its checkout",
     update(with_of("release", DOWNLOAD), path="windows-tests"), f"{SHIPPED_PACKAGE}.path"),
    ("a checkout into the Windows job's package",
     insert("windows", DOWNLOAD, {"uses": "actions/checkout@v4", "with": {"path": "windows-tests"}}),
     "jobs.windows.steps[1] 'uses actions/checkout'"),
    ("another action in place of the download",
     update(step("windows", DOWNLOAD), uses="someone/download-artifact@" + "0" * 40), "jobs.windows.steps"),
]


def pinned(value):
    """The reviewed form with each action pinned to a commit, as the workflow has them."""
    if isinstance(value, dict):
        return {key: item + "@" + "0" * 40 if key == "uses" else pinned(item) for key, item in value.items()}
    if isinstance(value, list):
        return [pinned(item) for item in value]
    return value


def moved_pins(text):
    """The workflow with every action's commit and version comment moved, as Dependabot moves them."""
    return re.sub(r"@[0-9a-f]{40}( *# *v[0-9.]+)?",
                  lambda pin: "@" + "a1" * 20 + (" # v99.0.0" if pin.group(1) else ""), text)


def main():
    source = sys.argv[1]
    with open(FORM) as file:
        form = load(file)
    with open(os.path.join(source, ".github/workflows/windows.yml")) as file:
        workflow_text = file.read()
    with open(os.path.join(source, ".ci/run")) as file:
        ci_run = file.read()

    print("The release gate holds the workflow as reviewed (tests/workflows/ReleaseGate.yml), because:")
    for part, why in form["why"].items():
        print(f"- {part}: {why}")
    # The self-check, on the reviewed form itself: it is taken, each edit of it is refused where
    # the edit is, and moving the real workflow's pins changes nothing that is found.
    reviewed_ci_run = "\n".join(form["ci-run"]) + "\n"
    failed = bool(problems_of_workflow(form, pinned(form["workflow"]), reviewed_ci_run))
    if failed:
        print("FAILED: the reviewed form, its actions pinned, is not taken: the comparison refuses what it "
              "must take")
    for what, edit, path in EDITS:
        edited, edited_ci_run = pinned(form["workflow"]), reviewed_ci_run
        if edit is None:
            edited_ci_run = reviewed_ci_run.replace("exec ./scripts/test.sh", "exit 0")
        else:
            edit(edited)
        found = [where for where, _ in problems_of_workflow(form, edited, edited_ci_run)]
        if not any(where == path or where.startswith((path + ".", path + "[")) for where in found):
            print(f"FAILED: the edit '{what}' is not refused at {path} (found {found})")
            failed = True
        else:
            print(f"ok: refused at {path}: {what}")
    problems = problems_of(form, workflow_text, ci_run)
    moved = problems_of(form, moved_pins(workflow_text), ci_run)
    if moved_pins(workflow_text) == workflow_text or moved != problems:
        print(f"FAILED: moving the actions' pins changes what is found: {moved}")
        failed = True
    else:
        print("ok: taken: every action's commit and version comment moved")

    files = sorted(os.listdir(os.path.join(source, ".github/workflows")))
    if files != form["workflow-files"]:
        problems.append(("workflow-files",
                         f".github/workflows/ holds {files}, not {form['workflow-files']} as reviewed"))
    for path, what in problems:
        print(report(form, path, what))
    if not problems:
        print("ok: .github/workflows/windows.yml and .ci/run are as reviewed")
    return 1 if failed or problems else 0


if __name__ == "__main__":
    sys.exit(main())
