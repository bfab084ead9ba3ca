#!/usr/bin/env python3
"""One measurement of Python's configparser for ini_bench.

usage: ini_configparser.py read|save FILE KEYS
Prints: seconds peak_kib found
"""
import configparser
import resource
import sys
import time


def main():
    mode, path, keys_path = sys.argv[1:4]
    with open(keys_path, encoding="latin-1") as f:
        keys = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    start = time.perf_counter()
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.read(path, encoding="latin-1")
    found = 0
    if mode == "read":
        for section, key in keys:
            if parser.get(section, key, fallback=None) is not None:
                found += 1
    else:
        section, key = keys[0]
        parser.set(section, key, "changed")
        with open(path, "w", encoding="latin-1") as f:
            parser.write(f)
        found = 1
    seconds = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(f"{seconds:.6f} {peak} {found}")


main()
