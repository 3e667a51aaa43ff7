"""Pictures of sampled objects, drawn with matplotlib into PNG, SVG or PDF files (by the file's
extension).

Figures are drawn off screen on matplotlib's Agg canvas without pyplot, so nothing opens a window
and the backend a program has chosen is left alone. matplotlib is an optional extra of the
package (`pip install 'tarnix-standin[plot]'`); without it the functions here raise
MissingMatplotlib.
"""

import os

DPI = 100
MAX_LABELLED_NODES = 60   # more nodes than this are drawn without their labels
MAX_BINS = 60


class MissingMatplotlib(RuntimeError):
    """matplotlib is not installed."""


def draw_size_histogram(path, sizes, law, *, variable, title, pixels):
    """The histogram of the sampled sizes against the exact law ({size: probability}), per bin of
    sizes, as a picture of `pixels` (width, height)."""
    figure, axes = _figure(pixels)
    low, high = min(law), max(law)
    bins = size_bins(low, high)
    observed = [0] * len(bins)
    width = bins[0][1] - bins[0][0] + 1
    for size in sizes:
        observed[(size - low) // width] += 1
    expected = [sum(law.get(n, 0.0) for n in range(start, stop + 1)) for start, stop in bins]
    lefts = [start - 0.5 for start, _ in bins]
    widths = [stop - start + 1 for start, stop in bins]
    axes.bar(lefts, [count / len(sizes) for count in observed], width=widths, align="edge",
             color="#9ab8d8", edgecolor="#4a78a8", linewidth=0.5, label=f"{len(sizes)} sampled objects")
    centres = [(start + stop) / 2 for start, stop in bins]
    axes.plot(centres, expected, "o-", color="#c0392b", markersize=3, linewidth=1,
              label="exact Boltzmann law")
    per = "size" if width == 1 else f"bin of {width} sizes"
    axes.set_xlabel(f"size in {variable}")
    axes.set_ylabel(f"fraction of the objects per {per}")
    axes.set_title(title, fontsize=10)
    axes.legend()
    _save(figure, path)


def size_bins(low, high):
    """At most MAX_BINS bins of equal width covering low..high: (first size, last size) pairs."""
    width = -(-(high - low + 1) // MAX_BINS)
    return [(start, min(start + width - 1, high)) for start in range(low, high + 1, width)]


def draw_shape(path, shape, *, title, pixels):
    """A tree (tarnix.shape.Shape) in its tidy layout, as a picture of `pixels` (width, height).

    Nodes are coloured by name (class, or kind of part); up to MAX_LABELLED_NODES nodes each show
    their name and atoms beside them."""
    from matplotlib.collections import LineCollection

    figure, axes = _figure(pixels)
    positions = shape.layout()
    axes.add_collection(LineCollection([(positions[a], positions[b]) for a, b in shape.edges()],
                                       colors="#808080", linewidths=0.8, zorder=1))
    names = sorted(set(shape.names))
    colour_of = {name: f"C{index % 10}" for index, name in enumerate(names)}
    node_size = max(4.0, min(120.0, 12000.0 / len(positions)))
    # Labels name classes and parts, with their atoms; a tree of one class without atoms needs none.
    labelled = len(positions) <= MAX_LABELLED_NODES and (len(names) > 1 or any(shape.atoms))
    for name in names:
        points = [position for position, own in zip(positions, shape.names) if own == name]
        axes.scatter([x for x, _ in points], [y for _, y in points], s=node_size, zorder=2,
                     color=colour_of[name], label=None if labelled else name)
    if labelled:
        for (x, y), label in zip(positions, shape.labels):
            axes.annotate(label, (x, y), xytext=(0, 6), textcoords="offset points", ha="center",
                          va="bottom", fontsize=7, zorder=3, linespacing=0.9)
    elif 1 < len(names) <= 10:
        axes.legend(loc="best", fontsize=8)
    axes.set_title(title, fontsize=10)
    axes.set_axis_off()
    axes.margins(0.05)
    axes.autoscale_view()
    _save(figure, path)


def picture_format(path):
    """The format a picture's file name asks for (its extension: png, svg, pdf, or another that
    matplotlib writes); ValueError naming the formats when the name has none of them."""
    from matplotlib.figure import Figure
    from matplotlib.backends.backend_agg import FigureCanvasAgg

    known = FigureCanvasAgg(Figure()).get_supported_filetypes()
    suffix = os.path.splitext(str(path))[1][1:].lower()
    if suffix not in known:
        others = ", ".join(sorted(set(known) - {"png", "svg", "pdf"}))
        raise ValueError(f"cannot tell the picture's format from {str(path)!r}: give a file name ending in .png, "
                         f".svg or .pdf (or {others})")
    return suffix


def check_matplotlib():
    """Raises MissingMatplotlib unless matplotlib can draw here."""
    try:
        from matplotlib.backends import backend_agg  # noqa: F401
        from matplotlib import figure  # noqa: F401
    except ImportError:
        raise MissingMatplotlib("drawing needs matplotlib, which is not installed: "
                                "pip install 'tarnix-standin[plot]' (or matplotlib)") from None


def _figure(pixels):
    check_matplotlib()
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    width, height = pixels
    figure = Figure(figsize=(width / DPI, height / DPI), dpi=DPI)
    FigureCanvasAgg(figure)
    return figure, figure.add_subplot()


def _save(figure, path):
    figure.tight_layout()
    figure.savefig(path, dpi=DPI, format=picture_format(path))
