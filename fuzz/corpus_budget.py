#!/usr/bin/env python3
"""Picks the inputs to keep from a libFuzzer merge control file: as many covered edges as fit in
a byte budget, greedily by new edges per byte (lazy greedy set cover). Prints one path a line.
Seeds named "hostile_..." (fuzz/make_corpus.cpp) are kept first: they stand for hostile files'
shapes (deep chains, many takes, cut-short files), whose cost coverage does not measure.

    corpus_budget.py CONTROL_FILE BUDGET_BYTES
"""
import heapq
import os
import sys


def main():
    control, budget = sys.argv[1], int(sys.argv[2])
    with open(control, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().split("\n")
    count = int(lines[0])
    files = lines[2 : 2 + count]
    size, edges = {}, {}
    for line in lines[2 + count :]:
        parts = line.split()
        if not parts:
            continue
        if parts[0] == "STARTED":
            size[int(parts[1])] = int(parts[2])
        elif parts[0] == "COV":
            edges[int(parts[1])] = set(parts[2:])
    # A small per-file cost keeps tiny inputs from winning on one edge each.
    def score(i, new):
        return new / (size.get(i, 0) + 512)

    covered, used, chosen = set(), 0, []
    for i, path in enumerate(files):
        if os.path.basename(path).startswith("hostile_") and used + size.get(i, 0) <= budget:
            covered |= edges.get(i, set())
            used += size.get(i, 0)
            chosen.append(path)
    kept = set(chosen)
    heap = [(-score(i, len(e)), i) for i, e in edges.items() if e and files[i] not in kept]
    heapq.heapify(heap)
    while heap:
        _, i = heapq.heappop(heap)
        new = len(edges[i] - covered)
        if new == 0:
            continue
        fresh = -score(i, new)
        if heap and fresh > heap[0][0]:
            heapq.heappush(heap, (fresh, i))
            continue
        if used + size.get(i, 0) > budget:
            continue
        covered |= edges[i]
        used += size.get(i, 0)
        chosen.append(files[i])
    print(f"{len(chosen)} inputs, {used} bytes, {len(covered)} edges", file=sys.stderr)
    for path in chosen:
        print(path)


if __name__ == "__main__":
    main()
