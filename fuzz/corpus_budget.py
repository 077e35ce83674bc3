#!/usr/bin/env python3
"""Picks the inputs to keep from a libFuzzer merge control file: as many covered edges as fit in
a byte budget, greedily by new edges per byte (lazy greedy set cover). Prints one path a line.

    corpus_budget.py CONTROL_FILE BUDGET_BYTES
"""
import heapq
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

    heap = [(-score(i, len(e)), i) for i, e in edges.items() if e]
    heapq.heapify(heap)
    covered, used, chosen = set(), 0, []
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
