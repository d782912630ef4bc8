"""The names of a run's files, of their time axis and of the run's attributes, as the program
and stratflow-post write them (src/files.hpp; a test checks the two against each other)."""

# Files in the run's directory.
PROCESS_FILE = "project{rank:03d}.nc"
PROCESS_VARIABLE = "vorticity"  # holds the density, whatever its name says
DIAGNOSTICS = "diagnostics.nc"
DENSITY = "density.nc"
REPORT = "report.html"
CHECKPOINT = "checkpoint{rank:03d}.s{step:06d}"

# The time axis of diagnostics.nc and density.nc.
TIME_DIMENSION = "t"
TIME = "t"
STEP = "step"
MODEL_TIME = "model_time"

# The run's global attributes, in both diagnostics.nc and density.nc, in the order the
# files hold them: first those an option sets, then the rest.
RUN_ATTRIBUTES = (
    "reynolds_number", "diffusivity", "gravity", "dt", "steps", "snapshot_every",
    "checkpoint_every", "amplitude", "seed",
    "viscosity", "diagnostics_every", "nx", "ny", "lx", "ly", "processes",
)


def vocabulary_lines():
    """The vocabulary as the program's stratflow_names prints it."""
    lines = [
        f"file process {PROCESS_FILE.format(rank=0)}",
        f"file process_variable {PROCESS_VARIABLE}",
        f"file diagnostics {DIAGNOSTICS}",
        f"file density {DENSITY}",
        f"file report {REPORT}",
        f"file checkpoint {CHECKPOINT.format(rank=0, step=0)}",
        f"time dimension {TIME_DIMENSION}",
        f"time t {TIME}",
        f"time step {STEP}",
        f"time model_time {MODEL_TIME}",
    ]
    return lines + [f"attribute {name}" for name in RUN_ATTRIBUTES]
