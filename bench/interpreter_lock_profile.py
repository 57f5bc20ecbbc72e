#!/usr/bin/env python3
"""Splits a profile of Python threads calling the library into the time each call holds the
interpreter lock and the time it runs detached, and says what the held time is spent on.

  perf record --call-graph dwarf -F 1000 -o calls.data -- PYTHON SCRIPT...
  perf script -i calls.data --comm python -F comm,pid,tid,ip,sym,dso | bench/interpreter_lock_profile.py

SCRIPT makes its calls from threads it starts: the samples of the main thread (the start of the
process, its imports) are left out, and so are those whose stack perf could not walk back to the
start of its thread (it cannot tell where they ran). A sample whose stack passes through the library's `run_detached` ran with the lock released,
unless it is taking the lock back or giving it up there (the hand-off, which the lock's owner
pays in part); every other sample of a Python thread held the lock. The held samples are
grouped by where they fell: the interpreter itself, the library (by its innermost function on
the stack), the C library and the kernel. The shares times the CPU time per call that the
benchmark measures give the microseconds of each per call.
"""

import collections
import re
import sys

HAND_OFF = re.compile(r"\b(take_gil|drop_gil|PyEval_RestoreThread|PyEval_SaveThread|PyEval_AcquireThread|"
                      r"_PyEval_ReInitThreads)\b")
LIBRARY = re.compile(r"\bbcc::")
THREAD_START = re.compile(r"^(start_thread|clone3?)$")
HEAD = re.compile(r"^\S.* (\d+)/(\d+)\s*$")  # "comm pid/tid"
FRAME = re.compile(r"^\s*[0-9a-f]+ (.*?)(?:\+0x[0-9a-f]+)? \((.*)\)$")


def samples(lines):
    """The frames of each sample of a thread other than the main one, as (symbol, object)
    pairs, the leaf first."""
    frames, wanted = [], False
    for line in lines:
        head = HEAD.match(line)
        if head:
            if wanted and frames:
                yield frames
            frames, wanted = [], head.group(1) != head.group(2)
            continue
        match = FRAME.match(line)
        if match:
            frames.append((match.group(1), match.group(2)))
    if wanted and frames:
        yield frames


def short(symbol):
    """A library function's name without its template arguments and parameters."""
    depth, name = 0, []
    for char in symbol:
        depth += char in "<("
        if depth == 0:
            name.append(char)
        depth -= char in ">)"
    return "".join(name)


def where(frames):
    """The group of a held sample."""
    dso = next((dso for _, dso in frames if dso != "inlined"), "inlined")
    if "kernel" in dso:
        return "the kernel"
    if "libpython" in dso or re.search(r"/python3\.\d+t?$", dso):
        return "the interpreter"
    for symbol, _ in frames:
        if LIBRARY.search(symbol):
            return "the library: " + short(symbol)
    return f"{dso.rsplit('/', 1)[-1]}, called by the interpreter"


def main():
    tally = collections.Counter()
    held = collections.Counter()
    unwalked = 0
    for frames in samples(sys.stdin):
        if not any(THREAD_START.match(symbol) for symbol, _ in frames):
            unwalked += 1
            continue
        symbols = " ".join(symbol for symbol, _ in frames)
        if "run_detached" in symbols:
            detached = next(i for i, (symbol, _) in enumerate(frames) if "run_detached" in symbol)
            kind = "hand-off" if any(HAND_OFF.search(symbol) for symbol, _ in frames[:detached]) else "detached"
            tally[kind] += 1
        else:
            tally["held"] += 1
            held[where(frames)] += 1
    total = sum(tally.values())
    if not total:
        sys.exit("no samples of Python threads on the input (perf script -F comm,pid,tid,ip,sym,dso)")
    print(f"{total} samples of Python threads ({unwalked} more whose stack perf could not walk left out)")
    for kind, label in (("held", "holding the lock"), ("hand-off", "taking or giving up the lock"),
                        ("detached", "detached (the transfer)")):
        print(f"  {label:<40} {tally[kind] / total:6.1%}")
    print("Held, by where the sample fell:")
    for group, count in held.most_common(25):
        print(f"  {group:<70} {count / total:6.1%}")


if __name__ == "__main__":
    main()
