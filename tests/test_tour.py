"""The tour (./dev demo) runs and prints the results it explains."""

import pathlib
import subprocess
import sys

TOUR = pathlib.Path(__file__).resolve().parent.parent / "examples" / "tour.py"


def test_tour_runs_and_its_numbers_match_the_hand_computed_ones():
    output = subprocess.run([sys.executable, str(TOUR)], capture_output=True, text=True,
                            check=True).stdout
    assert "fidelity with the Bell state: 0.8100 (by hand: ((1 + sqrt(1 - gamma)) / 2)^2 = 0.8100)" \
        in output
    assert "Hellinger distance: 0.3162, Hellinger fidelity: 0.8100" in output
