#!/usr/bin/env python3
# Seeds for the workbook fuzz target that reach what small inputs cannot: tokens of a mebibyte,
# document types whose entities grow texts and attribute values, declared encodings. Each seed
# is read by the target as a file and as the worksheet and shared strings parts of a workbook.
# Usage: make_seeds.py DIR (the workbooks of tests/data/visualizer/ belong in DIR too).
import os
import sys

NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
MIB = 1 << 20


def sheet(rows, prolog=""):
    return f"{prolog}<worksheet {NS}><sheetData>{rows}</sheetData></worksheet>"


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    cells = '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>1.5</v></c></row>'
    entity = '<!DOCTYPE worksheet [<!ENTITY e "' + "y" * 1024 + '"><!ENTITY n "7">]>'
    laughs = "<!DOCTYPE worksheet [<!ENTITY l0 \"ha\">" + "".join(
        f'<!ENTITY l{i} "&l{i - 1};&l{i - 1};">' for i in range(1, 16)) + "]>"
    seeds = {
        "comment.xml": sheet(cells + "<!--" + "x" * MIB + "-->"),
        "pi.xml": sheet("<?p " + "x" * MIB + "?>" + cells),
        "attribute.xml": sheet(f'<row r="1" x="{"x" * MIB}"><c><v>1</v></c></row>'),
        "name.xml": sheet("<x" + "x" * MIB + "/>" + cells),
        "blanks_in_tag.xml": sheet('<row' + " " * MIB + 'r="1"><c><v>1</v></c></row>'),
        "entity_value.xml": sheet(cells, '<!DOCTYPE worksheet [<!ENTITY e "' + "x" * MIB + '">]>'),
        "cdata.xml": sheet(cells + "<x><![CDATA[" + "x" * MIB + "]]></x>"),
        "entities_inline.xml": sheet(" " * (256 << 10) + '<row><c t="inlineStr"><is><t>'
                                     + "&e;" * 4000 + '</t></is></c><c t="str"><v>&n;&e;</v>'
                                     '</c><c r="C1" x="&e;&e;"><v>&n;</v></c></row>', entity),
        "entities_strings.xml": entity.replace("worksheet", "sst") + f"<sst {NS}>"
                                + " " * (256 << 10) + "<si><t>" + "&e;" * 4000
                                + "</t></si><si><r><t>&n;</t></r></si></sst>",
        "laughs.xml": sheet('<row><c t="str"><v>&l15;</v></c></row>', laughs),
        "utf8.xml": '<?xml version="1.0" encoding="UTF8"?>' + sheet(
            '<row><c t="inlineStr"><is><t>\u00e9\U0001F600</t></is></c></row>'),
        "decl_blanks.xml": '<?xml version="1.0"' + " " * (512 << 10) + 'encoding="utf8"?>'
                           + sheet(cells),
    }
    for name, text in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(text.encode("utf-8"))
    utf16 = '<?xml version="1.0" encoding="UTF16"?>' + sheet(cells)
    with open(os.path.join(out, "utf16.xml"), "wb") as f:
        f.write(b"\xff\xfe" + utf16.encode("utf-16-le"))


if __name__ == "__main__":
    main()
