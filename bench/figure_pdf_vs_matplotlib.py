#!/usr/bin/python3
"""Figure PDFs of our renderer against matplotlib's, on the figures of figure_pdf_bench.

    bench/figure_pdf_vs_matplotlib.py [build/bench/figure_pdf_bench]

Runs under Debian's python3, which has python3-matplotlib (scripts/install-deps). Builds the
same two figures with matplotlib, saves each as PDF a few times and prints both save times and
file sizes with their ratios, against the targets: at least 3 times faster and at most twice the
size. The PDFs of both are kept in a temporary folder whose path is printed, to look at them.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

TIME_TARGET = 3.0  # ours at least this many times faster
SIZE_TARGET = 2.0  # ours at most this many times larger
REPEATS = 7


def contour_figure():
    # The thrust-like map of figure_pdf_bench: 100 x 100 points, 20 levels, a colour bar.
    n = 100
    mach = np.linspace(0.0, 1.2, n)
    alt = np.linspace(0.0, 12.0, n)
    X, Y = np.meshgrid(mach, alt)
    Z = 80.0 * (1.0 + 0.6 * X * X - 0.3 * X) * np.exp(-Y / 9.0) + 4.0 * np.sin(3.0 * X) * np.cos(
        0.5 * Y
    )
    fig = plt.figure(figsize=(8, 6), dpi=100)
    ax = fig.add_subplot(1, 1, 1)
    c = ax.contourf(X, Y, Z, 20, cmap="viridis")
    fig.colorbar(c, ax=ax, label="Available Thrust (kN)")
    ax.set_title("Mission Flight Envelope")
    ax.set_xlabel("Mach Number")
    ax.set_ylabel("Altitude (km)")
    fig.tight_layout()
    return fig


def surface_figure():
    # The nozzle-like surface of revolution: 51 x 201 points, 50 x 200 cells.
    rows, cols = 51, 201
    th = 2 * np.pi * np.arange(rows) / (rows - 1)
    x = np.arange(cols) / (cols - 1)
    r = 0.3 + 0.2 * np.cos(2 * np.pi * x)
    X = np.tile(x, (rows, 1))
    Y = np.outer(np.cos(th), r)
    Z = np.outer(np.sin(th), r)
    fig = plt.figure(figsize=(8, 6), dpi=100)
    ax = fig.add_subplot(1, 1, 1, projection="3d")
    ax.plot_surface(X, Y, Z, cmap="viridis", rstride=1, cstride=1, antialiased=True, linewidth=0)
    ax.set_xlabel("Axial (m)")
    ax.set_ylabel("Y (m)")
    ax.set_zlabel("Z (m)")
    ax.set_title("Nozzle 3D Surface")
    fig.tight_layout()
    return fig


def matplotlib_save(make, path):
    fig = make()
    fig.savefig(path)  # warm-up: fonts and caches
    times = []
    for _ in range(REPEATS):
        t0 = time.perf_counter()
        fig.savefig(path)
        times.append(time.perf_counter() - t0)
    plt.close(fig)
    return statistics.median(times) * 1000.0, os.path.getsize(path)


def ours(bench, folder):
    env = dict(os.environ, ORV_BENCH_PDF_DIR=folder, QT_QPA_PLATFORM="offscreen")
    out = subprocess.run(
        [bench, "--benchmark_format=json", "--benchmark_repetitions=3",
         "--benchmark_report_aggregates_only=true"],
        env=env, check=True, capture_output=True, text=True,
    ).stdout
    result = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name = b["run_name"].split("/")[0]
        result[name] = (b["real_time"], b["bytes"])
    return result


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    bench = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build/bench/figure_pdf_bench")
    folder = tempfile.mkdtemp(prefix="orv_figure_pdf_")
    mine = ours(bench, folder)
    cases = [
        ("filled contour 100 x 100, 20 levels", "BM_ContourPdf", contour_figure, "contour"),
        ("surface 50 x 200 cells", "BM_Surface50x200Pdf", surface_figure, "surface"),
    ]
    print(f"PDFs in {folder}")
    print(f"{'figure':38} {'ours ms':>8} {'mpl ms':>8} {'faster':>7} {'ours KB':>8} "
          f"{'mpl KB':>8} {'size':>6}  targets")
    ok = True
    for title, key, make, stem in cases:
        t_ours, b_ours = mine[key]
        t_mpl, b_mpl = matplotlib_save(make, os.path.join(folder, stem + "-matplotlib.pdf"))
        faster, size = t_mpl / t_ours, b_ours / b_mpl
        met = faster >= TIME_TARGET and size <= SIZE_TARGET
        ok = ok and met
        print(f"{title:38} {t_ours:8.1f} {t_mpl:8.1f} {faster:6.2f}x {b_ours / 1024:8.1f} "
              f"{b_mpl / 1024:8.1f} {size:5.2f}x  {'met' if met else 'NOT met'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
