#!/usr/bin/python3
# Writes the cells of an xlsx workbook again with python3-xlsxwriter, as our writer lays them
# out (bold bordered title row, streamed rows), and prints the best time of the writes [s].
# Usage: xlsxwriter_same_cells.py WORKBOOK [REPEATS]
import os
import sys
import tempfile
import time

import openpyxl
import xlsxwriter


def read_cells(path):
    book = openpyxl.load_workbook(path, read_only=True)
    sheets = [(s.title, [list(r) for r in s.iter_rows(values_only=True)]) for s in book.worksheets]
    book.close()
    return sheets


def write_cells(sheets, path):
    book = xlsxwriter.Workbook(path, {"constant_memory": True})
    title = book.add_format({"bold": True, "border": 1, "align": "center", "valign": "top"})
    for name, rows in sheets:
        sheet = book.add_worksheet(name)
        for c, text in enumerate(rows[0] if rows else []):
            sheet.write_string(0, c, text, title)
        for r, row in enumerate(rows[1:], start=1):
            for c, v in enumerate(row):
                if v is None:
                    continue
                if isinstance(v, bool):
                    sheet.write_boolean(r, c, v)
                elif isinstance(v, (int, float)):
                    sheet.write_number(r, c, v)
                else:
                    sheet.write_string(r, c, v)
    book.close()


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: xlsxwriter_same_cells.py WORKBOOK [REPEATS]")
    sheets = read_cells(sys.argv[1])
    repeats = int(sys.argv[2]) if len(sys.argv) == 3 else 3
    best = float("inf")
    with tempfile.TemporaryDirectory() as folder:
        target = os.path.join(folder, "same_cells.xlsx")
        for _ in range(repeats):
            start = time.perf_counter()
            write_cells(sheets, target)
            best = min(best, time.perf_counter() - start)
    print(f"{best:.6f}")


if __name__ == "__main__":
    main()
