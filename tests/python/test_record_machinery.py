"""Record classes made from generated record descriptors, shown on Unity Catalog records
registered by the test-only module."""

import os

import pytest

if os.environ.get("BCC_TEST_EXTENSIONS_DIR"):
    import _bcc_pyapi_testing as t
else:
    t = pytest.importorskip("_bcc_pyapi_testing", reason="test extensions not built")


def test_a_record_class_documents_its_constructor():
    assert t.AzureAad.__module__ == "builtins"
    assert t.AzureAad.__doc__ == ""
    assert t.AzureAad.__text_signature__ == "(aad_token=None)"
    assert t.TemporaryCredential.__text_signature__ == (
        "(expiration_time=None, url=None, azure_user_delegation_sas=None, azure_aad=None, "
        "aws_temp_credentials=None, gcp_oauth_token=None, r2_temp_credentials=None)"
    )
    with pytest.raises(TypeError, match=r"^AzureAad.__new__\(\) takes from 0 to 1 positional arguments but 2 were given$"):
        t.AzureAad("a", "b")
    with pytest.raises(TypeError, match=r"^AzureAad.__new__\(\) got an unexpected keyword argument 'token'$"):
        t.AzureAad(token="a")


def test_defaults_and_none_are_the_same():
    catalog = t.Catalog()
    assert (catalog.name, catalog.id, catalog.properties, catalog.catalog_type, catalog.browse_only) == (
        "",
        None,
        {},
        None,
        None,
    )
    assert t.Catalog(None, None) == catalog
    assert t.Volume().volume_type is t.VolumeType.VOLUME_TYPE_UNSPECIFIED
    assert t.DependencyList().dependencies == []


def test_fields_of_every_kind_round_trip():
    catalog = t.Catalog(
        "main",
        properties={"a": "b"},
        catalog_type=t.CatalogType.MANAGED_CATALOG,
        created_at=True,
        browse_only=False,
    )
    assert (catalog.name, catalog.properties, catalog.created_at, catalog.browse_only) == ("main", {"a": "b"}, 1, False)
    assert catalog.catalog_type is t.CatalogType.MANAGED_CATALOG
    assert repr(catalog) == str(catalog)
    assert repr(catalog).startswith('Catalog { name: "main", id: None,')
    assert "catalog_type: Some(MANAGED_CATALOG)" in repr(catalog)
    dependencies = t.DependencyList([t.Dependency(table=t.TableDependency("a.b.c"))])
    assert dependencies.dependencies == [t.Dependency(table=t.TableDependency("a.b.c"))]


def test_values_are_copied_in_and_out():
    table = t.TableDependency("a")
    dependency = t.Dependency(table=table)
    table.table_full_name = "b"
    assert dependency.table.table_full_name == "a"
    assert dependency.table is not dependency.table
    dependency.table.table_full_name = "c"
    assert dependency.table == t.TableDependency("a")

    catalog = t.Catalog(properties={"k": "v"})
    catalog.properties["x"] = "y"
    assert catalog.properties == {"k": "v"}
    listing = t.DependencyList([dependency])
    listing.dependencies.append(t.Dependency())
    assert len(listing.dependencies) == 1


@pytest.mark.parametrize(
    "make, error, message, parameter",
    [
        (lambda: t.Catalog(name=5), TypeError, "'int' object is not an instance of 'str'", "name"),
        (lambda: t.Catalog(properties={"a": 1}), TypeError, "'int' object is not an instance of 'str'", "properties"),
        (lambda: t.Catalog(properties=[]), TypeError, "'list' object is not an instance of 'dict'", "properties"),
        (lambda: t.Catalog(created_at=2**63), OverflowError, None, "created_at"),
        (lambda: t.Catalog(browse_only=1), TypeError, "'int' object is not an instance of 'bool'", "browse_only"),
        (lambda: t.Volume(volume_type=1), TypeError, "'int' object is not an instance of 'VolumeType'", "volume_type"),
        (
            lambda: t.Volume(volume_type=t.CatalogType.MANAGED_CATALOG),
            TypeError,
            "'CatalogType' object is not an instance of 'VolumeType'",
            "volume_type",
        ),
        (
            lambda: t.DependencyList([t.Dependency(), 3]),
            TypeError,
            "'int' object is not an instance of 'Dependency'",
            "dependencies",
        ),
        (lambda: t.DependencyList("ab"), TypeError, None, "dependencies"),
        (
            lambda: t.TemporaryCredential(azure_aad=t.GcpOauthToken()),
            TypeError,
            "'GcpOauthToken' object is not an instance of 'AzureAad'",
            "azure_aad",
        ),
    ],
)
def test_a_failed_argument_names_its_parameter(make, error, message, parameter):
    with pytest.raises(error) as failure:
        make()
    if message is not None:
        assert str(failure.value) == message
    assert failure.value.__notes__ == [f"while processing '{parameter}'"]


def test_setters_convert_first_and_take_none_only_where_a_field_can_be_unset():
    catalog = t.Catalog("main", owner="me")
    with pytest.raises(TypeError) as failure:
        catalog.name = None
    assert str(failure.value) == "'None' is not an instance of 'str'"
    assert failure.value.__notes__ == ["while processing 'value'"]
    with pytest.raises(TypeError):
        catalog.properties = None
    catalog.owner = None
    catalog.catalog_type = t.CatalogType.SYSTEM_CATALOG
    catalog.catalog_type = None
    assert (catalog.name, catalog.owner, catalog.catalog_type) == ("main", None, None)
    with pytest.raises(AttributeError, match="^property has no deleter$"):
        del catalog.owner


def test_a_oneof_group_holds_the_member_set_last():
    credential = t.TemporaryCredential(azure_aad=t.AzureAad("a"), gcp_oauth_token=t.GcpOauthToken("g"))
    assert credential.azure_aad is None
    assert credential.gcp_oauth_token == t.GcpOauthToken("g")
    assert "credentials: Some(GcpOauthToken(GcpOauthToken { oauth_token: [REDACTED] }))" in repr(credential)
    credential.azure_aad = None  # not the member held: nothing changes
    assert credential.gcp_oauth_token == t.GcpOauthToken("g")
    credential.azure_aad = t.AzureAad("b")
    assert (credential.azure_aad, credential.gcp_oauth_token) == (t.AzureAad("b"), None)
    credential.azure_aad = None
    assert "credentials: None" in repr(credential)
    assert t.Dependency(table=t.TableDependency()) != t.Dependency()


def test_an_enumeration_number_without_a_name():
    catalog = t.catalog_with_unnamed_type()
    assert catalog.catalog_type is None
    assert "catalog_type: Some(Unknown(17))" in repr(catalog)
    assert catalog != t.Catalog()
    assert catalog != t.Catalog(catalog_type=t.CatalogType.CATALOG_TYPE_UNSPECIFIED)
    catalog.catalog_type = None
    assert catalog == t.Catalog()

    volume = t.volume_with_unnamed_type()
    assert volume.volume_type is t.VolumeType.VOLUME_TYPE_UNSPECIFIED
    assert "volume_type: Unknown(42)" in repr(volume)
    assert volume != t.Volume()
    volume.volume_type = volume.volume_type  # reading gave the value numbered 0, which now replaces 42
    assert volume == t.Volume()


def test_records_compare_by_value_and_are_unhashable():
    assert t.Catalog(properties={"a": "1", "b": "2"}) == t.Catalog(properties={"b": "2", "a": "1"})
    assert t.Catalog(owner="") != t.Catalog()
    assert (t.Catalog() == 5, t.Catalog() != 5) == (False, True)
    assert t.AzureAad() != t.GcpOauthToken()
    with pytest.raises(TypeError):
        t.Catalog() < t.Catalog()
    with pytest.raises(TypeError):
        hash(t.Catalog())


def test_a_class_without_repr_and_equality_prints_and_compares_as_a_plain_object():
    key = t.AzureStorageKey(account_name="a")
    assert repr(key).startswith("<builtins.AzureStorageKey object at 0x")
    assert key == key and key != t.AzureStorageKey(account_name="a")
    assert hash(key) == hash(key)
    assert key.account_name == "a"


def test_a_class_without_constructor_cannot_be_instantiated():
    with pytest.raises(TypeError, match="cannot create 'builtins.AwsIamRoleConfig' instances"):
        t.AwsIamRoleConfig()
