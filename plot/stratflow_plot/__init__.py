"""stratflow-plot: pictures, an animation and a report page from a run's density.nc and diagnostics.nc."""
import matplotlib

# Files only, never a window: the tool runs on machines without a display.
matplotlib.use("Agg")
