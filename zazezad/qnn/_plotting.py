"""The plotting backend that the quantum models' figures ask for."""
import matplotlib


def select_backend(name):
    """Switch Matplotlib to the backend ``name`` where this machine can run it, else keep
    the backend Matplotlib has.

    Call it after ``matplotlib.pyplot`` is imported: pyplot then loads the backend at once,
    so one that cannot run (no display, no toolkit) fails here, where the failure is
    ignored, instead of at the first figure."""
    try:
        matplotlib.use(name)
    except BaseException:  # noqa: BLE001  whatever the selection raises, loading goes on
        pass
