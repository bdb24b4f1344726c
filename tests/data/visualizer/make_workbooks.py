#!/usr/bin/python3
"""Writes sheets.xlsx (openpyxl) and sheets.xls (xlwt) with the same cells: several sheets,
sparse cells, texts that read as numbers and texts that do not; and sheets_libreoffice.xls,
sheets.xlsx as LibreOffice saves it in the xls format. Run with Debian's python3
(python3-openpyxl, python3-xlwt and libreoffice-calc-nogui, all in scripts/install-deps) from
this folder."""
import os
import shutil
import subprocess
import tempfile

import openpyxl
import xlwt

SHEETS = [
    ("Sweep", {
        (0, 0): "Alt (m)", (0, 1): "Mach", (0, 2): "Thrust (N)", (0, 3): "Note",
        (1, 0): 0, (1, 1): 0.5, (1, 2): 1000.5, (1, 3): "ok",
        (2, 0): 1000, (2, 1): "0.6", (2, 2): 980.25,
        (3, 0): 2000, (3, 1): "n/a", (3, 2): 950, (3, 3): "x",
        (4, 1): 0.8, (4, 2): 940,
        (5, 0): 4000, (5, 1): 0.9,
        (6, 0): 5000, (6, 1): 1.0, (6, 2): 900, (6, 3): " 12.5 ",
    }),
    ("Two", {(0, 0): "A", (0, 1): "B", (1, 0): 1, (1, 1): 2, (2, 0): 3, (2, 1): 4}),
    ("Sparse", {(0, 0): "X", (0, 2): 7, (0, 3): "X", (4, 0): 1.5, (4, 3): "2", (4, 5): 3}),
    ("Empty", {}),
]

book = openpyxl.Workbook()
book.remove(book.active)
for name, cells in SHEETS:
    ws = book.create_sheet(name)
    for (r, c), v in cells.items():
        ws.cell(row=r + 1, column=c + 1, value=v)
book.save("sheets.xlsx")

xls = xlwt.Workbook()
for name, cells in SHEETS:
    ws = xls.add_sheet(name)
    for (r, c), v in cells.items():
        ws.write(r, c, v)
xls.save("sheets.xls")

with tempfile.TemporaryDirectory() as tmp:
    shutil.copy("sheets.xlsx", os.path.join(tmp, "sheets_libreoffice.xlsx"))
    subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + tmp + "/profile",
                    "--convert-to", "xls", "--outdir", tmp,
                    os.path.join(tmp, "sheets_libreoffice.xlsx")], check=True,
                   stdout=subprocess.DEVNULL)
    shutil.copy(os.path.join(tmp, "sheets_libreoffice.xls"), "sheets_libreoffice.xls")
