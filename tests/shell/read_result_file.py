#!/usr/bin/env python3
"""Reads a result file the way its usual consumer does and prints what that
consumer got as JSON: {"columns": [...], "rows": [[...], ...]}.

Usage: read_result_file.py csv|json|html|excel PATH

CSV and JSON go through Python's own csv and json modules; HTML and the Excel
XML through xmllint, which must take them without a complaint. Exits non-zero
with xmllint's words when it complains.
"""
import csv
import json
import subprocess
import sys
import xml.etree.ElementTree as ET

SS = '{urn:schemas-microsoft-com:office:spreadsheet}'


def lint(*args):
    r = subprocess.run(['xmllint', '--noout', *args], capture_output=True, text=True)
    if r.returncode != 0 or r.stderr:
        sys.exit('xmllint: ' + r.stderr)


def text(el):
    return ''.join(el.itertext())


def read(fmt, path):
    if fmt == 'csv':
        with open(path, encoding='utf-8-sig', newline='') as f:
            lines = list(csv.reader(f))
        return lines[0], lines[1:]
    if fmt == 'json':
        with open(path, encoding='utf-8') as f:
            objects = json.load(f)
        return (list(objects[0]) if objects else []), [list(o.values()) for o in objects]
    if fmt == 'html':
        lint('--html', path)
        # xmllint's reading of the page, written out as XML for the standard library to walk
        xml = subprocess.run(['xmllint', '--html', '--xmlout', path], capture_output=True, check=True).stdout
        root = ET.fromstring(xml)
        return [text(th) for th in root.iter('th')], [[text(td) for td in tr.iter('td')] for tr in root.iter('tr')][1:]
    if fmt == 'excel':
        lint(path)
        rows = [[text(d) for d in row.iter(SS + 'Data')] for row in ET.parse(path).getroot().iter(SS + 'Row')]
        return rows[0], rows[1:]
    sys.exit('unknown format ' + fmt)


columns, rows = read(sys.argv[1], sys.argv[2])
json.dump({'columns': columns, 'rows': rows}, sys.stdout)
