"""The reference for turbofan_excel_export_bench: python3-xlsxwriter writing the same cells.

Usage: ORV_BENCH_WORKBOOK=/tmp/t.xlsx build/bench/turbofan_excel_export_bench
       /usr/bin/python3 bench/turbofan_excel_reference.py /tmp/t.xlsx [runs]
Reads the benchmark's workbook with openpyxl (not timed), then times xlsxwriter writing its
sheets, title styles and column widths again, and prints the median time of the runs."""
import os
import statistics
import sys
import tempfile
import time

import openpyxl
import xlsxwriter


def read_cells(path):
    book = openpyxl.load_workbook(path, read_only=True)
    sheets = []
    for ws in book.worksheets:
        rows = [list(r) for r in ws.iter_rows(values_only=True)]
        sheets.append((ws.title, rows))
    return sheets


def write(path, sheets):
    book = xlsxwriter.Workbook(path, {"constant_memory": True})
    header = book.add_format({"bold": True, "border": 1, "align": "center", "valign": "top"})
    for name, rows in sheets:
        ws = book.add_worksheet(name)
        for c, title in enumerate(rows[0]):
            ws.set_column(c, c, max(8.43, 1.1 * len(str(title)) + 2))
            ws.write_string(0, c, title, header)
        for r, row in enumerate(rows[1:], start=1):
            for c, v in enumerate(row):
                if v is None:
                    continue
                if isinstance(v, bool):
                    ws.write_boolean(r, c, v)
                elif isinstance(v, (int, float)):
                    ws.write_number(r, c, v)
                else:
                    ws.write_string(r, c, v)
    book.close()


def main():
    sheets = read_cells(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    out = os.path.join(tempfile.mkdtemp(), "reference.xlsx")
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        write(out, sheets)
        times.append(time.perf_counter() - start)
    os.remove(out)
    print(f"xlsxwriter {xlsxwriter.__version__}: median {statistics.median(times) * 1000:.0f} ms "
          f"over {runs} runs")


if __name__ == "__main__":
    main()
