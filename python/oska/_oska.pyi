# Type stubs of the compiled module; the package oska wraps these.
from typing import Any, Callable, Optional, Sequence, Tuple

class OskaError(RuntimeError):
    log: str

def start(module_path: str) -> None: ...
def run(
    path: str,
    keywords: Sequence[Tuple[str, str]],
    progress: Optional[Callable[[int, float, float, float], Any]],
    write_files: bool,
    analysis: Optional[bool],
    threads: int,
) -> dict[str, Any]: ...
def read_density(path: str) -> dict[str, Any]: ...
def model_sites(path: str) -> list[Tuple[str, Tuple[float, float, float]]]: ...
