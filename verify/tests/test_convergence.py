# Observed order from errors at several refinements, on synthetic sequences.
import numpy as np
import pytest

from stratflow_verify.reference.convergence import observed_order, successive_orders

H = np.array([0.1, 0.05, 0.025, 0.0125])


@pytest.mark.parametrize("p, c", [(1.0, 2.0), (2.0, 0.5), (4.0, 10.0), (0.5, 1e-3)])
def test_power_law_recovered(p, c):
    order, constant = observed_order(H, c * H ** p)
    assert order == pytest.approx(p, rel=1e-12)
    assert constant == pytest.approx(c, rel=1e-10)
    assert np.allclose(successive_orders(H, c * H ** p), p, rtol=1e-12)


def test_spacings_in_any_order():
    shuffled = H[[2, 0, 3, 1]]
    assert observed_order(shuffled, 3 * shuffled ** 2)[0] == pytest.approx(2.0, rel=1e-12)


def test_higher_order_term_settles_towards_the_leading_order():
    e = H ** 2 + 5 * H ** 3
    orders = successive_orders(H, e)
    assert np.all(np.diff(orders) < 0) and np.all(orders > 2)
    assert orders[-1] == pytest.approx(2.0, abs=0.1)
    assert observed_order(H, e)[0] > orders[-1]


@pytest.mark.parametrize("h, e", [
    ([0.1], [1.0]),                      # one refinement
    ([0.1, 0.05], [1.0]),                # lengths differ
    ([0.1, 0.05], [1.0, 0.0]),           # an exact result has no order
    ([0.1, 0.05], [1.0, -0.1]),
    ([0.1, -0.05], [1.0, 0.5]),
    ([0.1, 0.1], [1.0, 0.5]),            # no refinement
    ([0.1, 0.05], [1.0, float("nan")]),
])
def test_refusals(h, e):
    with pytest.raises(ValueError):
        observed_order(h, e)
