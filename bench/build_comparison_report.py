"""Reads the records of two runs of bench/build_comparison_probe.py and describes where they differ.

A record's key names the document and the call; its value, the sampler's lines and the warnings
are compared (its time is not). Records are matched by key, so that a call that one build makes
and the other does not (after a context one of them refused) shows as missing on one side.
"""

import json
from dataclasses import dataclass, field

COMPARED_FIELDS = ("value", "lines", "warnings")
SHOWN_CHARACTERS = 160


@dataclass
class Run:
    modules: list = field(default_factory=list)
    records: dict = field(default_factory=dict)  # key text -> record, in the order of the run
    seconds: float = 0.0


def read_run(path):
    """The records of one run (a missing file gives none: the probe did not start)."""
    run = Run()
    try:
        lines = path.read_text(encoding="utf-8").splitlines()
    except FileNotFoundError:
        return run
    for line in lines:
        try:
            record = json.loads(line)
        except json.JSONDecodeError:  # a last line cut short by a crash
            break
        if record["key"] == ["modules"]:
            run.modules = record["value"]
            continue
        key = " / ".join(str(part) for part in record["key"])
        while key in run.records:  # a key met twice stays two records
            key += " (again)"
        run.records[key] = record
        run.seconds += record["seconds"]
    return run


def shown(value):
    text = json.dumps(value)
    return text if len(text) <= SHOWN_CHARACTERS else text[:SHOWN_CHARACTERS] + "..."


def first_difference(baseline, current, path=""):
    """(path, baseline part, current part) where two JSON values first differ, going into lists."""
    if isinstance(baseline, list) and isinstance(current, list):
        for index, (left, right) in enumerate(zip(baseline, current)):
            if left != right:
                return first_difference(left, right, f"{path}[{index}]")
        if len(baseline) != len(current):
            return f"{path} length", len(baseline), len(current)
    return path, baseline, current


def describe(field_name, baseline, current):
    """One line on how a field of a record differs."""
    where, left, right = first_difference(baseline, current)
    text = f"{field_name}: "
    if isinstance(baseline, list) and isinstance(current, list):
        differing = sum(left_item != right_item for left_item, right_item in zip(baseline, current))
        text += f"{differing} of {len(baseline)} (current {len(current)}) items differ; "
    return text + f"first at {where or 'the value'}: baseline {shown(left)}, current {shown(right)}"


def differences(baseline_run, current_run):
    """(key, [lines]) for every record that differs or is missing on one side."""
    found = []
    keys = list(baseline_run.records) + [key for key in current_run.records if key not in baseline_run.records]
    for key in keys:
        baseline, current = baseline_run.records.get(key), current_run.records.get(key)
        if baseline is None or current is None:
            found.append((key, [f"only the {'current' if baseline is None else 'baseline'} build made this call"]))
            continue
        lines = [describe(name, baseline[name], current[name]) for name in COMPARED_FIELDS
                 if baseline[name] != current[name]]
        if lines:
            found.append((key, lines))
    return found


def slowest_calls(run, count):
    """The `count` slowest calls of a run as (seconds, key)."""
    return sorted(((record["seconds"], key) for key, record in run.records.items()), reverse=True)[:count]
