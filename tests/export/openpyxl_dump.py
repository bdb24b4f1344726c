"""Dumps an xlsx workbook as JSON through openpyxl: per sheet its name, its rows of cell
values, the style of its title row, whether any other cell carries a style, and the width of
each column (null where the workbook sets none). Dates are given as openpyxl's serial numbers,
numbers that are not finite as "inf", "-inf" or "nan". With --data-only, a formula cell gives
its stored result (None where it has none) in place of its formula."""
import datetime
import json
import math
import sys

import openpyxl
from openpyxl.utils.datetime import to_excel


def style(cell):
    b = cell.border
    return {
        "bold": bool(cell.font.b),
        "border": [b.left.style, b.right.style, b.top.style, b.bottom.style],
        "horizontal": cell.alignment.horizontal,
        "vertical": cell.alignment.vertical,
    }


def widths(ws):
    out = [None] * ws.max_column
    for dim in ws.column_dimensions.values():  # only the columns the file describes
        if dim.min and dim.width:
            for i in range(dim.min, min(dim.max or dim.min, ws.max_column) + 1):
                out[i - 1] = dim.width
    return out


def value(v):
    if isinstance(v, float) and not math.isfinite(v):
        return repr(v)
    if isinstance(v, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
        return to_excel(v)
    return v


def main(path, data_only=False):
    book = openpyxl.load_workbook(path, data_only=data_only)
    sheets = []
    for ws in book.worksheets:
        rows = [[value(c.value) for c in row] for row in ws.iter_rows()]
        header = [style(c) for c in ws[1]] if ws.max_row >= 1 else []
        other_styled = any(c.has_style for row in ws.iter_rows(min_row=2) for c in row)
        sheets.append({"name": ws.title, "rows": rows, "header": header,
                       "other_styled": other_styled, "widths": widths(ws)})
    json.dump({"sheets": sheets}, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[-1], data_only="--data-only" in sys.argv[1:-1])
