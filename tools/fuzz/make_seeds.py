#!/usr/bin/env python3
# Seeds for the workbook fuzz target that reach what small inputs cannot: tokens of a mebibyte,
# document types whose entities grow texts and attribute values, declared encodings, start tags
# of many attributes, names or namespace declarations, long values, relationships with long
# targets, long namespace names, many small shared strings and relationships, and workbooks of
# many zip entries. Each seed is read by the target as a file and as the worksheet, shared
# strings and relationships parts of a workbook.
# Usage: make_seeds.py DIR (the workbooks of tests/data/visualizer/ belong in DIR too).
import io
import os
import sys
import warnings
import zipfile

NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
RELS = 'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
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
        "attributes.xml": sheet('<row><c r="A1"' + "".join(f' a{i:x}=""' for i in range(150000))
                                + '><v>1</v></c></row>'),
        "namespaces.xml": sheet('<row><c r="A1"' + "".join(f' xmlns:p{i:x}="u{i}"'
                                                           for i in range(60000))
                                + '><v>1</v></c></row>'),
        "names.xml": sheet("".join(f"<x{i:x}/>" for i in range(150000)) + cells),
        "long_values.xml": sheet('<row r="' + "0" * (256 << 10) + '1"><c r="A1" t="b"><v>'
                                 + " " * (256 << 10) + '1</v></c><c t="str"><v>'
                                 + "_x000D_" * 40000 + '</v></c><c><v>' + "z" * (256 << 10)
                                 + "</v></c></row>"),
        "latin1.xml": '<?xml version="1.0" encoding="ISO-8859-1"?>' + sheet(
            '<row><c t="inlineStr"><is><t>' + "\u00e9" * (256 << 10) + "</t></is></c></row>"),
        "relationships.xml": f'<Relationships {RELS}><Relationship Id="r1" Type="{REL}'
                             'officeDocument" Target="/xl/workbook.xml"/><Relationship Id="r2" '
                             f'Type="{REL}worksheet" Target="' + "a/" * (256 << 10) + "../" * (256 << 10)
                             + f'sheet.xml"/><Relationship Id="r3" Type="{REL}sharedStrings" '
                             'Target="./strings.xml"/></Relationships>',
    }
    u1 = "u" * MIB
    seeds.update({
        "namespace_default.xml": f'<worksheet xmlns="{u1}"><sheetData>'
                                 + '<row><c><v>1</v></c></row>' * 20000 + "</sheetData></worksheet>",
        "namespace_attributes.xml": f'<worksheet xmlns:p="{u1}"><sheetData><row>'
                                    + '<c p:s="1"><v>1</v></c>' * 2000 + "</row></sheetData></worksheet>",
        "namespace_one_tag.xml": sheet('<row><c xmlns:p="' + "u" * (300 << 10) + '"'
                                       + "".join(f' p:a{i:x}=""' for i in range(3000))
                                       + "><v>1</v></c></row>"),
        "namespace_limit.xml": f'<worksheet xmlns:p="{"u" * 1000}"><sheetData>{cells}'
                               + ("<x" + "".join(f" p:a{i:x}=''" for i in range(256)) + "/>") * 400
                               + "</sheetData></worksheet>",
        "empty_strings.xml": f"<sst {NS}>" + "<si/>" * 600000 + "</sst>",
        "many_relationships.xml": f"<Relationships {RELS}>" + "".join(
            f'<Relationship Id="x{i:x}" Type="{REL}sharedStrings" Target="strings.xml"/>'
            for i in range(25000)) + f'<Relationship Id="r2" Type="{REL}worksheet" '
            'Target="sheet.xml"/></Relationships>',
        "office_documents.xml": f'<Relationships {RELS}><Relationship Id="r2" Type="{REL}'
                                'officeDocument" Target="xl/missing.xml"/><Relationship Id="r1" '
                                f'Type="{REL}officeDocument" Target="xl/workbook.xml"/></Relationships>',
    })
    for name, text in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(text.encode("latin-1" if name == "latin1.xml" else "utf-8"))
    with open(os.path.join(out, "latin1_target.xml"), "wb") as f:
        f.write((f'<?xml version="1.0" encoding="ISO-8859-1"?><Relationships {RELS}>'
                 f'<Relationship Id="r1" Type="{REL}officeDocument" Target="' + "\u00e9" * MIB
                 + '"/></Relationships>').encode("latin-1"))
    # Workbooks of many zip entries: empty ones before the parts, and a part's name many times.
    book = {
        "_rels/.rels": f'<Relationships {RELS}><Relationship Id="r1" Type="{REL}officeDocument" '
                       'Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml": '<workbook xmlns:r="urn:r"><sheets>' + "".join(
            f'<sheet name="S{i}" r:id="r2"/>' for i in range(256)) + "</sheets></workbook>",
        "xl/_rels/workbook.xml.rels": f'<Relationships {RELS}><Relationship Id="r2" '
                                      f'Type="{REL}worksheet" Target="sheet.xml"/></Relationships>',
        "xl/sheet.xml": sheet('<row><c><v>1</v></c></row>'),
    }
    for name, empty, copies in (("entries.xlsx", 30000, 0), ("duplicates.xlsx", 0, 15000)):
        data = io.BytesIO()
        with warnings.catch_warnings(), zipfile.ZipFile(data, "w") as z:
            warnings.simplefilter("ignore")  # of the duplicated names
            for i in range(empty):
                z.writestr(f"e/{i:x}", "")
            for part, text in book.items():
                z.writestr(part, text)
            for _ in range(copies):
                z.writestr("xl/sheet.xml", sheet(""))
        with open(os.path.join(out, name), "wb") as f:
            f.write(data.getvalue())
    utf16 = '<?xml version="1.0" encoding="UTF16"?>' + sheet(cells)
    with open(os.path.join(out, "utf16.xml"), "wb") as f:
        f.write(b"\xff\xfe" + utf16.encode("utf-16-le"))


if __name__ == "__main__":
    main()
