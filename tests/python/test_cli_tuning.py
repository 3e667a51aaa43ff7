"""The command line with target sizes: sample --size, tune and plot, against the modules."""

import re
import struct
import sys

import pytest

import tarnix_numerics
from tarnix import load_context
from tarnix.cli import main

from test_numerics import MARKED_WORDS, assert_proven_digits, rho_of_marked_words, rho_of_trees_by_leaves
from test_standin import example, run_cli


@pytest.fixture
def marked_words(tmp_path):
    """Words on {a, b} with the a's counted by u (sizes in z and u)."""
    path = tmp_path / "marked_words.json"
    path.write_text(MARKED_WORDS.to_json())
    return str(path)


def atoms_in(line, *atoms):
    """The size of a printed object: every atom of weight 1 is a word of its own."""
    return sum(len(re.findall(rf"\b{atom}\b", line)) for atom in atoms)


@pytest.fixture
def matplotlib():
    return pytest.importorskip("matplotlib", reason="plot draws with matplotlib (the extra tarnix-standin[plot])")


def png_size(path):
    with open(path, "rb") as file:
        header = file.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n" and header[12:16] == b"IHDR"
    return struct.unpack(">II", header[16:24])


# ---- sample --size -------------------------------------------------------------------------------

@pytest.mark.parametrize("arguments, low, high", [
    (["--size", "100"], 90, 110),
    (["--size", "z=1000"], 900, 1100),
    (["--size", "100", "--window", "50..60"], 50, 60),   # a window of one's own replaces the 10 %
])
def test_sample_draws_objects_around_the_target_size(arguments, low, high):
    done = run_cli("sample", example("plane_trees"), *arguments, "-n", "5")
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert len(lines) == 5
    for line in lines:
        assert line.startswith("T(") and low <= atoms_in(line, "z") <= high, line


def test_sample_with_a_target_size_and_a_fixed_value(marked_words):
    done = run_cli("sample", marked_words, "--size", "z=40", "--param", "u=0.5", "-n", "5")
    assert done.returncode == 0, done.stderr
    for line in done.stdout.splitlines():
        assert 36 <= atoms_in(line, "a", "b") <= 44, line


def test_sample_reports_unreachable_targets():
    done = run_cli("sample", example("plane_trees"), "--size", "0.5", "--window", "1..3")
    assert (done.returncode, done.stdout) == (1, "")
    assert done.stderr == ("error: tuning failed: No parameters give objects of class T the mean sizes z = 0.5: "
                           "the target lies below the least mean size\n")


# ---- tune ----------------------------------------------------------------------------------------

def test_tune_prints_the_parameter_and_the_singularity():
    done = run_cli("tune", example("plane_trees"), "--size", "100")
    assert done.returncode == 0, done.stderr
    parameter, rho = done.stdout.splitlines()
    tuned = tarnix_numerics.tune(load_context(example("plane_trees")), {"z": 100})["z"]
    assert parameter == f"z = {tuned!r}"
    assert rho.startswith("rho = ")
    assert_proven_digits(rho[len("rho = "):], 0.25, 17)
    done = run_cli("tune", example("plane_trees"), "--size", "100", "--digits", "40")
    assert_proven_digits(done.stdout.splitlines()[1][len("rho = "):], 0.25, 40)


def test_tune_in_two_variables_gives_rho_along_the_parameters(marked_words):
    done = run_cli("tune", marked_words, "--size", "z=100", "--size", "u=30")
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert [line.split(" = ")[0] for line in lines] == ["z", "u", "rho"]
    z, u = (float(line.split(" = ")[1]) for line in lines[:2])
    assert tarnix_numerics.mean_sizes(MARKED_WORDS, {"z": z, "u": u}) == pytest.approx({"z": 100, "u": 30})
    rho = lines[2].split(" = ")[1]
    assert_proven_digits(rho, rho_of_marked_words(z, u), 17)
    assert float(rho) > 1


def test_tune_at_the_singularity_with_a_proportion_of_leaves():
    done = run_cli("tune", example("trees_by_leaves"), "--singular", "z", "--ratio", "u=1/3")
    assert done.returncode == 0, done.stderr
    z, u, rho = done.stdout.splitlines()
    tuned = tarnix_numerics.tune_singular(load_context(example("trees_by_leaves")), "z", {"u": 1 / 3})
    assert (z, u) == (f"z = {tuned['z']!r}", f"u = {tuned['u']!r}")
    assert float(z.split(" = ")[1]) == pytest.approx(4 / 9, rel=1e-14)
    assert float(u.split(" = ")[1]) == pytest.approx(1 / 4, rel=1e-14)
    # rho along the parameters, just inside the domain: 17 proven digits of a number just above 1.
    digits = rho[len("rho = "):]
    assert_proven_digits(digits, rho_of_trees_by_leaves(tuned["z"], tuned["u"]), 17)
    assert 1 <= float(digits) < 1 + 1e-13


@pytest.mark.parametrize("arguments, message", [
    ([example("trees_by_leaves"), "--singular", "z"],
     "--singular z: give --ratio u=R (its mean size as a multiple of z's)"),
    ([example("trees_by_leaves"), "--singular", "z", "--ratio", "u=x"], "--ratio u=x: not a number or a fraction a/b"),
    ([example("trees_by_leaves"), "--singular", "z", "--ratio", "u=1/3", "--size", "z=10"],
     "--singular tunes every variable: give the others a --ratio, not --size or --param"),
    ([example("trees_by_leaves"), "--singular", "w", "--ratio", "u=1/3"],
     "--singular: unknown variable 'w' (the variables are z, u)"),
    ([example("trees_by_leaves"), "--ratio", "u=1/3"], "--ratio goes with --singular NAME"),
    ([example("trees_by_leaves"), "--singular", "z", "--ratio", "u=2"],
     "tuning failed: No point of the singular surface of T gives the proportions z singular, u = 2 z: the "
     "proportions stay away from those asked for"),
])
def test_tune_at_the_singularity_reports_bad_requests(arguments, message):
    done = run_cli("tune", *arguments)
    assert (done.returncode, done.stdout, done.stderr) == (1, "", f"error: {message}\n")


@pytest.mark.parametrize("arguments, message", [
    ([example("plane_trees")], "nothing to tune: give a target mean size with --size [NAME=]SIZE, or --singular NAME"),
    ([example("plane_trees"), "--size", "10", "--digits", "0"], "--digits: from 1 to 1000, not 0"),
    ([example("trees_by_leaves"), "--size", "z=10"],
     "no target size or value for the variable u: give --size u=SIZE or --param u=VALUE"),
    ([example("trees_by_leaves"), "--size", "z=100", "--size", "u=200"],
     "tuning failed: No parameters give objects of class T the mean sizes z = 100, u = 200: no mix of "
     "parameters gives these proportions"),
])
def test_tune_reports_bad_requests(arguments, message):
    done = run_cli("tune", *arguments)
    assert (done.returncode, done.stdout, done.stderr) == (1, "", f"error: {message}\n")


# ---- plot ----------------------------------------------------------------------------------------

def test_plot_draws_the_histogram_of_sizes(matplotlib, tmp_path):
    path = tmp_path / "sizes.png"
    done = run_cli("plot", example("plane_trees"), "--size", "50", "-n", "500", "-o", str(path))
    assert (done.returncode, done.stdout) == (0, f"{path}\n"), done.stderr
    assert png_size(path) == (800, 600)


@pytest.mark.parametrize("name, arguments", [
    ("plane_trees", ["--param", "z=0.2"]),             # no window: up to the largest size drawn
    ("motzkin", ["--size", "20", "--pixels", "640x480"]),
    ("words", ["--param", "z=0.4", "--window", "3..8"]),
])
def test_plot_draws_one_object(matplotlib, tmp_path, name, arguments):
    path = tmp_path / "shape.png"
    done = run_cli("plot", example(name), *arguments, "--shape", "-o", str(path))
    assert (done.returncode, done.stdout) == (0, f"{path}\n"), done.stderr
    assert png_size(path) == ((640, 480) if "--pixels" in arguments else (800, 600))


def test_plot_in_two_variables_needs_windows_on_the_others(matplotlib, tmp_path, marked_words):
    path = tmp_path / "u.png"
    done = run_cli("plot", marked_words, "--size", "z=40", "--param", "u=0.5", "--variable", "u", "-o", str(path),
                   "-n", "300", "--pixels", "400x300")
    assert done.returncode == 0, done.stderr
    assert png_size(path) == (400, 300)
    done = run_cli("plot", marked_words, "--param", "z=0.5", "--param", "u=0.5", "-o", str(path))
    assert done.returncode == 1
    assert done.stderr == ("error: the exact law of the sizes in z counts objects of every size in u: "
                           "give --window u=a..b\n")


@pytest.mark.parametrize("arguments, message", [
    (["--param", "z=0.2", "--variable", "u"], "--variable: unknown variable 'u' (the variables are z)"),
    (["--param", "z=0.2", "-n", "0"], "-n: a histogram needs at least one object"),
    (["--param", "z=0.2499", "--window", "..30000"],
     "the histogram reaches total size 30000, above 20000 for the exact counts: give a --window with a smaller "
     "upper end"),
])
def test_plot_reports_bad_requests(matplotlib, tmp_path, arguments, message):
    path = tmp_path / "never.png"
    done = run_cli("plot", example("plane_trees"), *arguments, "-o", str(path))
    assert (done.returncode, done.stderr) == (1, f"error: {message}\n")
    assert not path.exists()


def test_plot_without_matplotlib_says_what_to_install(monkeypatch, capsys, tmp_path):
    monkeypatch.setitem(sys.modules, "matplotlib", None)   # import matplotlib raises ImportError
    path = tmp_path / "never.png"
    assert main(["plot", example("plane_trees"), "--param", "z=0.2", "-o", str(path)]) == 1
    assert capsys.readouterr().err == ("error: drawing needs matplotlib, which is not installed: "
                                       "pip install 'tarnix-standin[plot]' (or matplotlib)\n")
    assert not path.exists()

