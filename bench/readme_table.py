#!/usr/bin/env python3
"""Keeps the README's tables of the bench's figures made from the data: the rows of
bench/goals.py and the results of a run of each script (bench/results.json for measure.py,
bench/results/NAME.json for the script NAME.py; each script writes them with --save FILE).

- `readme_table.py [--table NAME] [RESULTS]` writes the table of NAME.py (measure.py unless told)
  into README.md between its two marker lines, after taking RESULTS (a new run's file) into the
  stored results: a run of measure.py (a file with every row's value) replaces them, so table and
  data stay one run's; for the others, and for a run of bench/line_cost.py (rows 8 and 20 to 24
  of measure.py's table), its values replace the stored ones of the same name (modes_latency.py's
  unpaced and paced runs keep values of their own).
- `readme_table.py --check` fails (status 1, naming what differs) when one of the README's tables
  is not the one the data make, or when a row's guard names a test that the tree does not hold.
"""
import argparse
import glob
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import goals  # noqa: E402



def results_path(name):
    """Where the results of bench/NAME.py are kept, as the README's marker names it."""
    return "bench/results.json" if name == "measure" else f"bench/results/{name}.json"


def markers(name):
    return (f"<!-- the table of bench/{name}.py, made by bench/readme_table.py from "
            f"{results_path(name)} -->", f"<!-- end of the table of bench/{name}.py -->")


def split(readme, name):
    """The README's text before the table of NAME, the table, and after it; ValueError without
    its markers."""
    begin, end_marker = markers(name)
    start = readme.index(begin) + len(begin)
    end = readme.index(end_marker, start)
    return readme[:start], readme[start:end], readme[end:]


def made(name, results):
    return "\n" + goals.table(results, goals.TABLES[name]) + "\n"


def stored(name):
    with open(os.path.join(ROOT, results_path(name))) as f:
        return json.load(f)


def tests_in_tree():
    """Every GoogleTest test of the tree as "Suite.Name", parameterised ones by their base name."""
    names = set()
    pattern = re.compile(r"^TEST(?:_F|_P)?\((\w+),\s*(\w+)\)", re.M)
    for path in glob.glob(os.path.join(ROOT, "tests", "**", "*.cc"), recursive=True) + glob.glob(
            os.path.join(ROOT, "src", "**", "*_test.cc"), recursive=True):
        with open(path) as f:
            names.update(f"{suite}.{name}" for suite, name in pattern.findall(f.read()))
    return names


def problems(readme, name, results, known):
    """What is wrong with the README's table of NAME against RESULTS and the tests KNOWN."""
    out = []
    try:
        _, table, _ = split(readme, name)
    except ValueError:
        return [f"README.md lacks the marker lines around the table of bench/{name}.py"]
    try:
        if table != made(name, results):
            out.append(f"README.md's table of bench/{name}.py is not the one bench/goals.py and "
                       f"{results_path(name)} make (bench/readme_table.py --table {name} "
                       "writes it)")
    except KeyError as e:
        out.append(f"{results_path(name)} lacks {e} for the table of bench/{name}.py")
    for row in goals.TABLES[name]:
        if row.guard != "-" and row.guard.split()[-1] not in known:
            out.append(f"bench/{name}.py row {row.number}: no test {row.guard.split()[-1]} in "
                       "the tree")
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("results", nargs="?", help="a results file of the script's --save")
    p.add_argument("--table", default="measure", choices=sorted(goals.TABLES),
                   help="the script whose table to write (measure)")
    p.add_argument("--check", action="store_true", help="only check every table; change nothing")
    p.add_argument("--readme", default=os.path.join(ROOT, "README.md"))
    a = p.parse_args()
    with open(a.readme) as f:
        readme = f.read()
    if a.check:
        known = tests_in_tree()
        found = [line for name in goals.TABLES
                 for line in problems(readme, name, stored(name), known)]
        for line in found:
            print(f"readme_table.py: {line}", file=sys.stderr)
        return 1 if found else 0
    path = os.path.join(ROOT, results_path(a.table))
    if a.results and os.path.abspath(a.results) != path:
        with open(a.results) as f:
            fresh = json.load(f)
        whole = a.table == "measure" and all(row.key in fresh for row in goals.ROWS)
        results = fresh if whole or not os.path.exists(path) else {**stored(a.table), **fresh}
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            json.dump(results, f, indent=1, sort_keys=True)
            f.write("\n")
    before, _, after = split(readme, a.table)
    with open(a.readme, "w") as f:
        f.write(before + made(a.table, stored(a.table)) + after)
    return 0


if __name__ == "__main__":
    sys.exit(main())
