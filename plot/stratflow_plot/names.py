"""The names of a run's files, of their time axis and of the run's attributes, as the program
and stratflow-post write them (src/files.hpp; a test checks the two against each other)."""

# Files in the run's directory.
PROCESS_FILE = "project{rank:03d}.nc"
PROCESS_VARIABLE = "vorticity"  # holds the density, whatever its name says
DIAGNOSTICS = "diagnostics.nc"
DENSITY = "density.nc"
FIELDS = "fields.nc"  # the fields beside the density, when the run wrote any (--fields)
REPORT = "report.html"
CHECKPOINT = "checkpoint{rank:03d}.s{step:06d}"

# The fields a snapshot can write: the name --fields takes, the per-process files' variable,
# stratflow-post's variable (density.nc for the density, fields.nc for the others) and its units.
FIELD_NAMES = (
    ("density", "vorticity", "density", "1"),
    ("u", "u", "u", "m s-1"),
    ("v", "v", "v", "m s-1"),
    ("vorticity", "omega", "vorticity", "s-1"),
    ("pressure", "pressure", "pressure", "m2 s-2"),
)

# The time axis of diagnostics.nc and density.nc.
TIME_DIMENSION = "t"
TIME = "t"
STEP = "step"
MODEL_TIME = "model_time"

# The run's global attributes, in both diagnostics.nc and density.nc, in the order the
# files hold them: first those an option sets, then the rest.
RUN_ATTRIBUTES = (
    "reynolds_number", "diffusivity", "gravity", "dt", "steps", "snapshot_every",
    "fields", "checkpoint_every", "amplitude", "seed", "scheme",
    "density_walls", "viscosity", "diagnostics_every", "nx", "ny", "lx", "ly", "processes",
)


def vocabulary_lines():
    """The vocabulary as the program's stratflow_names prints it."""
    lines = [
        f"file process {PROCESS_FILE.format(rank=0)}",
        f"file process_variable {PROCESS_VARIABLE}",
        f"file diagnostics {DIAGNOSTICS}",
        f"file density {DENSITY}",
        f"file fields {FIELDS}",
        f"file report {REPORT}",
        f"file checkpoint {CHECKPOINT.format(rank=0, step=0)}",
        f"time dimension {TIME_DIMENSION}",
        f"time t {TIME}",
        f"time step {STEP}",
        f"time model_time {MODEL_TIME}",
    ]
    lines += [f"field {' '.join(names)}" for names in FIELD_NAMES]
    return lines + [f"attribute {name}" for name in RUN_ATTRIBUTES]
