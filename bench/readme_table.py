#!/usr/bin/env python3
"""Keeps the README's table of bench/measure.py's figures made from the data: the rows of
bench/goals.py and the results of one run (bench/results.json, written by measure.py --save).

- `readme_table.py [RESULTS]` writes the table into README.md between its two marker lines, and
  copies RESULTS (a new run's file) to bench/results.json, so the two stay one run's.
- `readme_table.py --check` fails (status 1, naming what differs) when the README's table is not
  the one the data make, or when a row's guard names a test that the tree does not hold.
"""
import argparse
import glob
import json
import os
import re
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import goals  # noqa: E402

BEGIN = "<!-- the table of bench/measure.py, made by bench/readme_table.py from bench/results.json -->"
END = "<!-- end of the table of bench/measure.py -->"
RESULTS = os.path.join(HERE, "results.json")


def split(readme):
    """The README's text before the table, the table, and after it; ValueError without markers."""
    start = readme.index(BEGIN) + len(BEGIN)
    end = readme.index(END, start)
    return readme[:start], readme[start:end], readme[end:]


def made(results):
    return "\n" + goals.table(results) + "\n"


def tests_in_tree():
    """Every GoogleTest test of the tree as "Suite.Name", parameterised ones by their base name."""
    names = set()
    pattern = re.compile(r"^TEST(?:_F|_P)?\((\w+),\s*(\w+)\)", re.M)
    for path in glob.glob(os.path.join(ROOT, "tests", "**", "*.cc"), recursive=True) + glob.glob(
            os.path.join(ROOT, "src", "**", "*_test.cc"), recursive=True):
        with open(path) as f:
            names.update(f"{suite}.{name}" for suite, name in pattern.findall(f.read()))
    return names


def problems(readme, results):
    out = []
    try:
        _, table, _ = split(readme)
    except ValueError:
        return ["README.md lacks the marker lines around the table"]
    if table != made(results):
        out.append("README.md's table is not the one bench/goals.py and bench/results.json make "
                   "(bench/readme_table.py writes it)")
    known = tests_in_tree()
    for row in goals.ROWS:
        if row.guard != "-" and row.guard.split()[-1] not in known:
            out.append(f"row {row.number}: no test {row.guard.split()[-1]} in the tree")
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("results", nargs="?", help="a results file of measure.py --save")
    p.add_argument("--check", action="store_true", help="only check; change nothing")
    p.add_argument("--readme", default=os.path.join(ROOT, "README.md"))
    a = p.parse_args()
    with open(a.readme) as f:
        readme = f.read()
    if a.check:
        with open(RESULTS) as f:
            found = problems(readme, json.load(f))
        for line in found:
            print(f"readme_table.py: {line}", file=sys.stderr)
        return 1 if found else 0
    if a.results and os.path.abspath(a.results) != RESULTS:
        shutil.copyfile(a.results, RESULTS)
    with open(RESULTS) as f:
        results = json.load(f)
    before, _, after = split(readme)
    with open(a.readme, "w") as f:
        f.write(before + made(results) + after)
    return 0


if __name__ == "__main__":
    sys.exit(main())
