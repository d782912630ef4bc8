"""Observed order of accuracy from errors at several refinements.

If the error behaves as e(h) = C h^p, log e = log C + p log h: the least-squares
line through (log h_i, log e_i) gives p and C (Roache, Verification and
Validation in Computational Science and Engineering, 1998).
"""
import math

import numpy as np


def _checked(h, errors):
    h = np.asarray(h, dtype=float)
    e = np.asarray(errors, dtype=float)
    if h.ndim != 1 or h.shape != e.shape:
        raise ValueError(f"need two sequences of the same length, got {h.shape} and {e.shape}")
    if len(h) < 2:
        raise ValueError("an order needs errors at two refinements at least")
    if not (np.all(np.isfinite(h)) and np.all(np.isfinite(e)) and np.all(h > 0) and np.all(e > 0)):
        raise ValueError("spacings and errors must be finite and positive")
    if len(np.unique(h)) < 2:
        raise ValueError("the spacings must differ")
    return h, e


def observed_order(h, errors):
    """(p, C) of the least-squares fit of log error against log h."""
    h, e = _checked(h, errors)
    p, logc = np.polyfit(np.log(h), np.log(e), 1)
    return float(p), math.exp(logc)


def successive_orders(h, errors):
    """Order between each pair of consecutive refinements,
    log(e_i / e_{i+1}) / log(h_i / h_{i+1}); these settle to p as h -> 0 when
    higher-order terms spoil the whole-range fit."""
    h, e = _checked(h, errors)
    if np.any(h[1:] == h[:-1]):
        raise ValueError("consecutive spacings must differ")
    return np.log(e[:-1] / e[1:]) / np.log(h[:-1] / h[1:])
