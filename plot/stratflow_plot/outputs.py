"""Outputs written under a temporary name beside their final one and renamed into place once complete."""
import contextlib
import os


class OutputError(Exception):
    """Why an output could not be written; the text starts with its path."""


@contextlib.contextmanager
def replacing(path):
    """Yields a temporary path to write; renames it to path when the block completes,
    removes it when the block fails. The process id keeps two tools on one directory apart."""
    temp = f"{path}.{os.getpid()}.partial"
    try:
        yield temp
        os.replace(temp, path)
    except OSError as e:
        raise OutputError(f"{path}: cannot write: {e.strerror or e}") from e
    finally:
        with contextlib.suppress(OSError):
            os.remove(temp)


def save_figure(fig, path, **kwargs):
    with replacing(path) as temp:
        fig.savefig(temp, format="png", **kwargs)
