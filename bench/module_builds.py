"""How the benchmarks that compare two builds of the module run a script under one of them."""

import os
import pathlib

BENCH = pathlib.Path(__file__).resolve().parent


def build_environment(module_directory, sibling):
    """The environment of a child that imports the build in module_directory (None: the module
    installed in the interpreter's environment) and the stand-in package tarnix from sibling."""
    environment = dict(os.environ)
    paths = ([str(module_directory)] if module_directory is not None else []) + [str(sibling)]
    environment["PYTHONPATH"] = os.pathsep.join(paths)
    return environment


def build_name(module_directory):
    return str(module_directory) if module_directory is not None else "the installed module"
