"""The Python channel classes: copies, comparison, NumPy export, and what they refuse."""

import numpy as np
import pytest

import random_channels as rc
from vezoreri3.stateops import PTM, Chi, Choi, DensityMatrix, Kraus, QuantumChannel, SuperOp

MATRIX_FORMS = (Chi, Choi, SuperOp, PTM)


def damping(gamma=0.3):
    return Kraus(rc.amplitude_damping(gamma))


@pytest.mark.parametrize("cls", MATRIX_FORMS)
def test_copies_are_equal_and_independent(cls):
    original = cls(damping())
    copy = cls(original)
    assert copy == original and copy is not original
    assert copy.ndarray() is not original.ndarray()
    array = original.ndarray()
    array[0, 0] = 42
    assert original.ndarray()[0, 0] != 42
    assert cls(damping(0.2)) != original


@pytest.mark.parametrize("cls", MATRIX_FORMS)
def test_export_is_the_representation_matrix(cls):
    channel = cls(damping())
    array = channel.ndarray()
    assert array.dtype == np.complex128 and array.ndim == 2 and array.shape == (4, 4)
    assert str(channel) == str(array)
    assert channel.get_input_dim() == 2 and channel.get_output_dim() == 2
    # An empty channel has an empty matrix.
    assert Choi(Kraus()).ndarray().shape == (0, 0)


def test_representations_never_compare_equal(capfd):
    # Another class never reaches the library comparison: __eq__ gives NotImplemented and
    # Python falls back to identity, without the library's warning.
    choi, superop = Choi(damping()), SuperOp(damping())
    assert (choi == superop) is False and choi != superop
    assert choi.__eq__(superop) is NotImplemented
    assert choi != Choi(Kraus([np.eye(4)]))
    assert capfd.readouterr().err == ""
    for channel in (choi, superop, Kraus()):
        assert channel != "Choi" and channel != None  # noqa: E711
        with pytest.raises(TypeError):
            hash(channel)


def test_eq_keywords():
    ptm = PTM(damping())
    assert ptm.__eq__(state=PTM(damping())) is True
    assert ptm.__eq__(other=PTM(damping())) is NotImplemented
    for cls in (Chi, Choi, SuperOp):
        assert cls(damping()).__eq__(other=cls(damping())) is True


def test_the_base_is_a_type_only():
    with pytest.raises(TypeError, match=r"vezoreri3\.stateops\.QuantumChannel: No constructor "
                                        r"defined!$"):
        QuantumChannel()
    for cls in MATRIX_FORMS + (Kraus,):
        assert not isinstance(cls(damping()), QuantumChannel)


@pytest.mark.parametrize("cls", MATRIX_FORMS + (Kraus,))
def test_none_and_other_objects_are_refused(cls):
    channel = cls(damping())
    for argument in (None, np.eye(2), 2):
        with pytest.raises(TypeError):
            channel.evolve(argument)
    with pytest.raises(TypeError):
        cls(None)
    with pytest.raises(TypeError):
        channel.evolve(DensityMatrix(), DensityMatrix())


def test_evolve_leaves_its_arguments_alone():
    rho = DensityMatrix(np.array([[0.5, 0.5], [0.5, 0.5]]))
    channel = SuperOp(damping())
    before = channel.ndarray()
    out = channel.evolve(rho)
    assert out is not rho
    np.testing.assert_array_equal(rho.ndarray(), [[0.5, 0.5], [0.5, 0.5]])
    np.testing.assert_array_equal(channel.ndarray(), before)
