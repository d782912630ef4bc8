"""The names of a run's files, of their time axis and of the run's attributes, as the program
and stratflow-post write them (src/common/files.hpp; a test checks the two against each other)."""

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

# The names of the options that take one of a list (src/common/choices.hpp, initial_state.hpp).
SCHEMES = ("standard", "consistent")
DENSITY_WALLS = ("fixed", "insulating")
INITIAL_KINDS = ("walls", "interface", "linear", "lock", "shear", "file")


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
    lines += [f"attribute {name}" for name in RUN_ATTRIBUTES]
    for option, choices in (("scheme", SCHEMES), ("density-walls", DENSITY_WALLS),
                            ("initial", INITIAL_KINDS)):
        lines += [f"choice {option} {name}" for name in choices]
    return lines


# What each of the run's attributes means, with its units as the README's table of options gives
# them (UDUNITS: "1" a pure number, "" a word or a list); a test checks the units of those an
# option sets against that table. The report's table of parameters shows these.
ATTRIBUTES = {
    "reynolds_number": ("1", "Re; the viscosity is 1/Re"),
    "diffusivity": ("m2 s-1", "κ, how fast the density diffuses"),
    "gravity": ("m s-2", "g, towards the bottom wall (0: no buoyancy)"),
    "dt": ("s", "the time step"),
    "steps": ("1", "the steps the run takes"),
    "snapshot_every": ("1", "steps between records of the per-process files and density.nc"),
    "fields": ("", "the fields each snapshot writes"),
    "checkpoint_every": ("1", "steps between checkpoints (0: none)"),
    "amplitude": ("1", "A, the wall rows' initial departure from density 1"),
    "seed": ("", "the seed of the wall rows' random perturbation"),
    "scheme": ("", "how a step is taken: standard, or consistent (docs/numerics.md)"),
    "density_walls": ("", "fixed: the wall rows keep their density; insulating: none passes them"),
    "viscosity": ("m2 s-1", "ν, 1/Re"),
    "diagnostics_every": ("1", "steps between records of diagnostics.nc (0: none)"),
    "nx": ("1", "grid points along x, the periodic direction"),
    "ny": ("1", "grid points along y, wall rows included"),
    "lx": ("m", "the domain's width (periodic)"),
    "ly": ("m", "the y axis' length: the walls are the rows at y = dy and y = ly"),
    "processes": ("1", "the processes the run was split across"),
    "initial": ("", "the state the run started from, with its keys (docs/initial.md)"),
    "profiles_every": ("1", "steps between the records of the profiles and spectra"),
}
# Attributes that shape only one start (--initial): shown for the runs that started from it.
# Files of versions before --initial started from the walls.
SHAPES_START = {"amplitude": "walls", "seed": "walls"}


def shaped_the_run(name, attrs):
    """Whether the attribute name, among the run's attributes attrs, shaped the run: all but
    those of a start the run did not take."""
    start = SHAPES_START.get(name)
    if start is None:
        return True
    initial = str(attrs.get("initial", "walls"))
    return initial.split(",")[0] == start
