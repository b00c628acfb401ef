"""Prints one line per benchmark: its time, its ratio to the raw read it names, and its counters;
with a "rows" counter also its time per row (µs), to compare sheets of different lengths.

A benchmark names its raw read with the label "vs <name>" (tc::bench::versus); the ratio is taken
within the same run of the same program, so both figures saw the same machine load.
"""
import json
import sys


def main(paths):
    print(f"{'benchmark':58} {'time':>11} {'× raw':>7}  counters")
    for path in paths:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        runs = [b for b in data.get("benchmarks", []) if b.get("run_type", "iteration") == "iteration"]
        times = {b["name"]: b["real_time"] for b in runs}
        for b in runs:
            label = b.get("label", "")
            ratio = ""
            if label.startswith("vs "):
                raw = times.get(label[3:])
                if raw:
                    ratio = f"{b['real_time'] / raw:.2f}"
            skip = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads",
                    "iterations", "real_time", "cpu_time", "time_unit", "label", "family_index",
                    "per_family_instance_index", "aggregate_name", "error_occurred", "error_message"}
            counters = ", ".join(f"{k}={v:g}" for k, v in b.items() if k not in skip and isinstance(v, (int, float)))
            if b.get("rows"):
                unit = {"ns": 1e-3, "us": 1, "ms": 1e3, "s": 1e6}[b["time_unit"]]
                counters += f", us_per_row={b['real_time'] * unit / b['rows']:.2f}"
            if b.get("error_occurred"):
                counters = "ERROR: " + b.get("error_message", "")
            print(f"{b['name']:58} {b['real_time']:>8.1f} {b['time_unit']:>2} {ratio:>7}  {counters}")


if __name__ == "__main__":
    main(sys.argv[1:])
