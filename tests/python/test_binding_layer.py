"""The binding layer, shown through the classes and functions of a test-only module."""

import copy
import inspect
import os
import pickle
import sys
import threading
import types
import weakref

import pytest

if os.environ.get("BCC_TEST_EXTENSIONS_DIR"):
    import _bcc_pyapi_testing as t
else:
    t = pytest.importorskip("_bcc_pyapi_testing", reason="test extensions not built")


# ----- classes --------------------------------------------------------------------


def test_a_class_reports_builtins_its_name_and_its_text_signature():
    assert t.Probe.__module__ == "builtins"
    assert (t.Probe.__name__, t.Probe.__qualname__) == ("Probe", "Probe")
    assert repr(t.Probe) == "<class 'builtins.Probe'>"
    assert t.Probe.__doc__ == ""
    assert t.Probe.__text_signature__ == "(name=None, count=None)"
    parameters = inspect.signature(t.Probe).parameters
    assert [(p.name, p.default) for p in parameters.values()] == [("name", None), ("count", None)]


def test_a_class_given_a_module_name_reports_it():
    assert t.class_object("LateShade").__module__ == "_bcc_pyapi_testing"


def test_a_class_without_documentation_has_neither_doc_nor_signature():
    assert t.Shade.__doc__ is None
    assert t.Shade.__text_signature__ is None


@pytest.mark.parametrize("cls", [t.Probe, t.Shade])
def test_classes_are_final(cls):
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})


def test_instances_are_unhashable_and_carry_no_dictionary_or_weak_reference():
    probe = t.Probe("a")
    assert t.Probe.__hash__ is None
    for operation in (lambda: hash(probe), lambda: {probe}, lambda: {probe: 1}, lambda: weakref.ref(probe)):
        with pytest.raises(TypeError):
            operation()
    with pytest.raises(AttributeError):
        probe.other = 1
    assert not hasattr(probe, "__dict__")


@pytest.mark.parametrize("operation", [copy.copy, copy.deepcopy, pickle.dumps])
def test_instances_cannot_be_copied_or_pickled(operation):
    with pytest.raises(TypeError):
        operation(t.Probe("a"))


def test_comparison_slot_and_the_interpreter_fallbacks():
    probe = t.Probe("a")
    assert probe == t.Probe("a")
    assert probe != t.Probe("b")
    assert (probe == 1, probe != 1) == (False, True)
    with pytest.raises(TypeError):
        probe < probe
    assert str(probe) == repr(probe) == "Probe(a)"


def test_an_enumeration_class_is_not_instantiable_and_has_one_object_per_value():
    with pytest.raises(TypeError):
        t.Shade()
    assert [name for name in vars(t.Shade) if name.isupper()] == ["SHADE_UNSPECIFIED", "LIGHT", "DARK"]
    assert type(t.Shade.DARK) is t.Shade
    assert (repr(t.Shade.DARK), str(t.Shade.LIGHT), int(t.Shade.DARK)) == ("Shade.DARK", "Shade.LIGHT", 3)
    assert t.shade_of(3) is t.Shade.DARK
    assert t.shade_of(2) is t.Shade.SHADE_UNSPECIFIED  # a number without a name
    assert t.number_of(t.Shade.DARK) == 3
    assert bool(t.Shade.SHADE_UNSPECIFIED) is True
    for operation in (lambda: hash(t.Shade.LIGHT), lambda: [0, 1][t.Shade.LIGHT], lambda: t.Shade.LIGHT < 2):
        with pytest.raises(TypeError):
            operation()


@pytest.mark.parametrize(
    "other, equal",
    [
        (1, True),
        (True, True),
        (2, False),
        (-1, False),
        (2**64, False),
        (1.0, False),
        ("LIGHT", False),
        (None, False),
        (t.Shade.LIGHT, True),
        (t.Shade.DARK, False),
        (t.class_object("LateShade").LIGHT, False),
    ],
)
def test_enumeration_values_equal_their_class_and_integers_by_number(other, equal):
    value = t.Shade.LIGHT
    assert (value == other, other == value) == (equal, equal)
    assert (value != other, other != value) == (not equal, not equal)


def test_an_enumeration_argument_must_be_an_object_of_its_class():
    for value, text in [(1, "'int' object"), (t.class_object("LateShade").LIGHT, "'LateShade' object")]:
        with pytest.raises(TypeError) as failure:
            t.number_of(value)
        assert str(failure.value) == f"{text} is not an instance of 'Shade'"
        assert failure.value.__notes__ == ["while processing 'shade'"]


def test_threads_that_first_need_a_class_at_once_get_one_complete_class():
    barrier = threading.Barrier(8)
    seen = []

    def first_use():
        barrier.wait()
        cls = t.class_object("LateShade")
        seen.append((cls, cls.LIGHT, cls.DARK))

    threads = [threading.Thread(target=first_use) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert len(seen) == 8 and len({id(item) for entry in seen for item in entry}) == 3
    cls, light, dark = seen[0]
    assert (type(light), int(light), int(dark)) == (cls, 1, 3)


def test_a_class_attribute_that_cannot_be_made_fails_with_a_cause_chain_and_is_retried():
    for _ in range(2):
        with pytest.raises(RuntimeError) as failure:
            t.class_object("Broken")
        assert str(failure.value) == "An error occurred while initializing class Broken"
        inner = failure.value.__cause__
        assert type(inner) is RuntimeError
        assert str(inner) == "An error occurred while initializing `Broken.bad`"
        assert type(inner.__cause__) is ValueError
        assert str(inner.__cause__) == "no value for this attribute"


def test_a_class_that_cannot_be_made_is_fatal_outside_registration(monkeypatch):
    reported = []
    monkeypatch.setattr(sys, "unraisablehook", lambda report: reported.append(report.exc_value))
    with pytest.raises(BaseException) as failure:
        t.is_instance("Broken", 1)
    assert type(failure.value).__name__ == "PanicException"
    assert failure.value.args == ("failed to create type object for `Broken`",)
    assert [str(error) for error in reported] == ["An error occurred while initializing class Broken"]


# ----- module items ---------------------------------------------------------------


def test_module_items_enter_all_before_they_are_set():
    assert t.__all__[:2] == ["Probe", "Shade"]
    assert t.convert.__module__ == "_bcc_pyapi_testing"
    assert t.convert.__self__ is t

    module = types.ModuleType("m")
    t.add_probe(module)
    t.add_probe(module)
    assert module.__all__ == ["Probe", "Probe"]
    assert module.Probe is t.Probe


def test_an_all_that_is_not_a_list_is_refused():
    module = types.ModuleType("m")
    module.__all__ = ("x",)
    with pytest.raises(TypeError, match=r"^'tuple' object is not an instance of 'list'$"):
        t.add_probe(module)
    assert not hasattr(module, "Probe")


# ----- argument binding -----------------------------------------------------------


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: t.Probe("a", 1, 2), "Probe.__new__() takes from 0 to 2 positional arguments but 3 were given"),
        (lambda: t.Probe("a", 1, 2, nme=1), "Probe.__new__() takes from 0 to 2 positional arguments but 3 were given"),
        (lambda: t.Probe(nme="x"), "Probe.__new__() got an unexpected keyword argument 'nme'"),
        (lambda: t.Probe("x", name="y"), "Probe.__new__() got multiple values for argument 'name'"),
        (lambda: t.Probe("x", zz=1, name="y"), "Probe.__new__() got an unexpected keyword argument 'zz'"),
        (lambda: t.Probe("x", name="y", zz=1), "Probe.__new__() got multiple values for argument 'name'"),
        (lambda: t.Probe().triple(1, 2, 3, 4), "Probe.triple() takes 3 positional arguments but 4 were given"),
        (
            lambda: t.Probe().triple(),
            "Probe.triple() missing 3 required positional arguments: 'first', 'second', and 'third'",
        ),
        (
            lambda: t.Probe().triple(1),
            "Probe.triple() missing 2 required positional arguments: 'second' and 'third'",
        ),
        (lambda: t.Probe().triple(1, third=3), "Probe.triple() missing 1 required positional argument: 'second'"),
        (lambda: t.Probe().triple(1, 2, third=3, fourth=4), "Probe.triple() got an unexpected keyword argument 'fourth'"),
        (lambda: t.convert(*range(8)), "convert() takes from 0 to 7 positional arguments but 8 were given"),
        (lambda: t.keyword_only(1, 2), "keyword_only() takes 1 positional arguments but 2 were given"),
        (lambda: t.keyword_only(second=2), "keyword_only() missing 1 required positional argument: 'first'"),
    ],
)
def test_binding_refusals(call, message):
    with pytest.raises(TypeError) as failure:
        call()
    assert str(failure.value) == message


def test_arguments_bind_by_position_and_keyword_in_any_order():
    assert t.Probe().triple(1, third=3, second=2) == (1, 2, 3)
    probe = t.Probe(count=4, name="n")
    assert (probe.name, probe.count) == ("n", 4)
    assert (t.Probe(None, None).name, t.Probe().count) == ("", None)


def test_keyword_only_parameters_bind_by_keyword_alone():
    assert t.keyword_only(1) == (1, None, None)
    assert t.keyword_only(third=3, first=1) == (1, None, 3)


def test_a_method_without_parameters_is_refused_arguments_by_the_interpreter():
    with pytest.raises(TypeError, match="takes no arguments"):
        t.Probe().name_of(1)
    assert t.Probe("x").name_of() == "x"


class Outer:
    class Inner:
        pass


@pytest.mark.parametrize(
    "keyword, value, error, message",
    [
        ("text", 5, TypeError, "'int' object is not an instance of 'str'"),
        ("text", Outer.Inner(), TypeError, "'Outer.Inner' object is not an instance of 'str'"),
        ("text", "\ud800", UnicodeEncodeError, None),
        ("int64", 1.5, TypeError, None),
        ("int64", 2**63, OverflowError, None),
        ("int32", 2**31, OverflowError, "out of range integral type conversion attempted"),
        ("int32", -(2**31) - 1, OverflowError, "out of range integral type conversion attempted"),
        ("flag", 1, TypeError, "'int' object is not an instance of 'bool'"),
        ("texts", "ab", TypeError, None),
        ("texts", {"a"}, TypeError, "'set' object is not an instance of 'Sequence'"),
        ("texts", ["a", 2], TypeError, "'int' object is not an instance of 'str'"),
        ("mapping", [("a", "b")], TypeError, "'list' object is not an instance of 'dict'"),
        ("mapping", {"a": 1}, TypeError, "'int' object is not an instance of 'str'"),
        ("data", [1, 256], OverflowError, "out of range integral type conversion attempted"),
        ("data", [-1], OverflowError, "out of range integral type conversion attempted"),
        ("data", "ab", TypeError, None),
        ("data", 5, TypeError, "'int' object is not an instance of 'Sequence'"),
    ],
)
def test_a_failed_conversion_keeps_its_exception_and_names_the_parameter(keyword, value, error, message):
    with pytest.raises(error) as failure:
        t.convert(**{keyword: value})
    assert type(failure.value) is error
    if message is not None:
        assert str(failure.value) == message
    assert failure.value.__notes__ == [f"while processing '{keyword}'"]


def test_conversions_of_accepted_values():
    assert t.convert() == (None,) * 7
    assert t.convert("é", True, -(2**31), False, ("a", "b"), {"k": "v", "l": "w"}, b"\x00\xff") == (
        "é",
        1,
        -(2**31),
        False,
        ["a", "b"],
        [("k", "v"), ("l", "w")],
        b"\x00\xff",
    )
    assert t.convert(texts=range(0))[4] == []
    assert [t.convert(data=data)[6] for data in (bytearray(b"ab"), [97, 98], (0, 255))] == [b"ab", b"ab", b"\x00\xff"]


def test_a_numpy_boolean_is_taken_by_its_truth_value():
    numpy = pytest.importorskip("numpy")
    assert t.convert(flag=numpy.bool_(True))[3] is True


# ----- properties and borrows -----------------------------------------------------


def test_property_setter_converts_first_and_refuses_delete():
    probe = t.Probe("a")
    assert t.Probe.name.__doc__ == "The probe's name."
    with pytest.raises(TypeError) as failure:
        probe.name = None
    assert str(failure.value) == "'None' is not an instance of 'str'"
    assert failure.value.__notes__ == ["while processing 'value'"]
    with pytest.raises(AttributeError, match="^property has no deleter$"):
        del probe.name
    assert probe.name == "a"
    probe.count = 7
    probe.count = None
    assert probe.count is None


def test_readers_meeting_a_writer_and_writers_meeting_a_reader_are_refused_at_once():
    probe = t.Probe("a")

    def set_name():
        probe.name = "b"

    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        probe.hold_exclusive(lambda: probe.name)
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        probe.hold_exclusive(lambda: repr(probe))
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        probe.hold_exclusive(set_name)
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        probe.hold_shared(set_name)
    assert probe.hold_shared(lambda: probe.name) == "a"

    def set_bad_name():
        probe.name = 5

    with pytest.raises(TypeError):
        probe.hold_shared(set_bad_name)
    set_name()
    assert probe.name == "b"


def test_values_leave_objects_as_copies():
    probe = t.Probe("a", 1)
    copied = t.copy_of(probe)
    assert copied == probe and copied is not probe
    probe.name = "b"
    assert copied.name == "a"
    assert t.copy_of(None) is None
    with pytest.raises(TypeError) as failure:
        t.copy_of(t.Shade.LIGHT)
    assert str(failure.value) == "'Shade' object is not an instance of 'Probe'"
    assert failure.value.__notes__ == ["while processing 'probe'"]
    with pytest.raises(RuntimeError) as failure:
        probe.hold_exclusive(lambda: t.copy_of(probe))
    assert str(failure.value) == "Already mutably borrowed"
    assert failure.value.__notes__ == ["while processing 'probe'"]
    assert probe.hold_shared(lambda: t.copy_of(probe)) == probe


def test_equality_meets_a_writer_on_either_side_as_a_borrow_error():
    probe, other = t.Probe("a"), t.Probe("a")
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        probe.hold_exclusive(lambda: probe == other)
    # The left operand answers NotImplemented; the reflected comparison meets the writer.
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        other.hold_exclusive(lambda: probe == other)
    assert probe.hold_shared(lambda: probe == probe)


# ----- failures, threads and once-cells -------------------------------------------


def test_an_internal_failure_raises_the_panic_exception():
    with pytest.raises(BaseException) as failure:
        try:
            t.panic("boom")
        except Exception:  # the panic exception is no Exception
            pytest.fail("caught as Exception")
    panic = type(failure.value)
    assert panic.__name__ == "PanicException"
    assert panic.__bases__ == (BaseException,)
    assert failure.value.args == ("boom",)
    with pytest.raises(panic) as unknown:
        t.panic(None)
    assert unknown.value.args == ("native code failed with an unknown error",)


def test_detached_work_runs_without_the_interpreter_lock():
    assert t.lock_held_while_detached() is False
    waiter = threading.Thread(target=t.wait_for_gate)
    waiter.start()
    t.open_gate()  # runs only because the waiting thread released the lock
    waiter.join(timeout=30)
    assert not waiter.is_alive()


def test_once_cell_stores_nothing_on_failure_and_runs_its_initialiser_once():
    def failing():
        raise ValueError("not yet")

    with pytest.raises(ValueError, match="not yet"):
        t.shared_value(failing)

    with pytest.raises(BaseException) as reentered:
        t.shared_value(lambda: t.shared_value(lambda: 0))
    assert type(reentered.value).__name__ == "PanicException"

    calls = []
    started = threading.Event()
    barrier = threading.Barrier(8)
    value = object()

    def slow():
        calls.append(1)
        started.set()
        threading.Event().wait(0.2)
        return value

    results = []

    def use():
        barrier.wait()
        results.append(t.shared_value(slow))

    threads = [threading.Thread(target=use) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert calls == [1]
    assert results == [value] * 8 and all(result is value for result in results)
    assert t.shared_value(failing) is value
