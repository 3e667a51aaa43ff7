"""Runs the table of calls of bench/compare_builds.py under one build and writes what each returns.

    PYTHONPATH=MODULE_DIR:SIBLING_DIR python bench/build_comparison_probe.py OUTPUT [--only TEXT]

The build is the tarnix_rust and tarnix_numerics that the interpreter imports (PYTHONPATH comes
before the installed packages). OUTPUT gets one JSON line per call, written as the call ends (so a
crash leaves the records before it): {"key": ..., "value": ..., "lines": [...], "warnings":
[...], "seconds": ...}. The value is what the call returned, floats as their repr, or
{"raised": TYPE, "message": TEXT}; "lines" are the sampler's own lines on sys.stdout during the
call, "warnings" the warnings it raised. "seconds" is not compared, nor the first record, which
names the modules' files. --only runs the documents whose name holds TEXT (and no interface errors).
--limit S stops each call after S seconds (it raises CallTimedOut): a way to find the slow calls
after the table changed, whose records then depend on the machine, never for a comparison.
"""

import argparse
import contextlib
import io
import json
import pathlib
import signal
import sys
import time
import warnings

import tarnix_numerics
import tarnix_rust
from build_comparison_documents import all_documents
from build_comparison_calls import document_calls, interface_calls, raised
from build_comparison_points import ENDLESS_WINDOWS, POINTS, SLOW_NUMERICS


def exact(value):
    """value in JSON without loss: floats as their repr (shortest text that reads back to them)."""
    if isinstance(value, float):
        return repr(value)
    if isinstance(value, dict):
        return [[exact(key), exact(item)] for key, item in value.items()]
    if isinstance(value, (list, tuple)):
        return [exact(item) for item in value]
    if isinstance(value, bytes):
        return value.decode("utf-8", "backslashreplace")
    return value


class CallTimedOut(Exception):
    pass


def stop_call(_signal, _frame):
    # The modules run their work on a worker thread and the handlers every 50 ms: this ends the call.
    raise CallTimedOut("the call took longer than --limit")


class Recorder:
    """Runs calls and writes one record each."""

    def __init__(self, output, limit=None):
        self.output = output
        self.limit = limit
        if limit is not None:
            signal.signal(signal.SIGALRM, stop_call)

    def run(self, key, call):
        """call() under capture of the sampler's lines and of warnings; its value, or None if it raised."""
        lines = io.StringIO()
        start = time.perf_counter()
        result = None
        with warnings.catch_warnings(record=True) as caught, contextlib.redirect_stdout(lines):
            warnings.simplefilter("always")
            try:
                if self.limit is not None:
                    signal.alarm(self.limit)
                result = call()
                value = exact(result)
            except KeyboardInterrupt:
                raise
            except BaseException as error:  # the modules' PanicException derives from BaseException
                value = raised(error)
            finally:
                if self.limit is not None:
                    signal.alarm(0)
        record = {"key": key, "value": value, "lines": lines.getvalue().splitlines(),
                  "warnings": [f"{warning.category.__name__}: {warning.message}" for warning in caught],
                  "seconds": round(time.perf_counter() - start, 4)}
        self.output.write(json.dumps(record) + "\n")
        self.output.flush()
        return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", type=pathlib.Path)
    parser.add_argument("--only", default=None)
    parser.add_argument("--limit", type=int, default=None)
    arguments = parser.parse_args()
    tarnix_rust.set_messages(True)
    with open(arguments.output, "w", encoding="utf-8") as output:
        recorder = Recorder(output, arguments.limit)
        recorder.run(["modules"], lambda: [tarnix_rust.__file__, tarnix_numerics.__file__])
        for name, document in all_documents():
            if arguments.only is not None and arguments.only not in name:
                continue
            for key, call in document_calls(name, document, POINTS.get(name), SLOW_NUMERICS.get(name, set()),
                                            name in ENDLESS_WINDOWS):
                recorder.run([name, *key], call)
        if arguments.only is None:
            for key, call in interface_calls():
                recorder.run(["interface errors", *key], call)
    return 0


if __name__ == "__main__":
    sys.exit(main())
