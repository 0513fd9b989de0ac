#!/usr/bin/env python3
"""Checks policies/perdurix.admx and its en-US/perdurix.adml against the values the program reads.

The names and kinds come from the program itself (print_policy_names, from TPolicies' table):
every one must be a policy of the ADMX, of the form its kind needs, and the ADMX may name no
value the program does not read. Every string and presentation the ADMX refers to must be in
the ADML, and each presentation must show exactly the elements of its policy.
"""
import argparse
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

NS = "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"
KEY = r"SOFTWARE\Policies\TANWICK\Perdurix"
REF = re.compile(r"^\$\((string|presentation)\.([A-Za-z0-9_]+)\)$")


def q(tag):
    return f"{{{NS}}}{tag}"


def check(admx_path, adml_path, names):
    errors = []
    admx = ET.parse(admx_path).getroot()
    adml = ET.parse(adml_path).getroot()
    if admx.tag != q("policyDefinitions"):
        errors.append(f"{admx_path}: the root is {admx.tag}, not policyDefinitions in {NS}")
    if adml.tag != q("policyDefinitionResources"):
        errors.append(f"{adml_path}: the root is {adml.tag}, not policyDefinitionResources in {NS}")
    for root, path in ((admx, admx_path), (adml, adml_path)):
        for attribute in ("revision", "schemaVersion"):
            if attribute not in root.attrib:
                errors.append(f"{path}: the root has no {attribute}")

    strings = {s.get("id") for s in adml.iter(q("string"))}
    presentations = {p.get("id"): p for p in adml.iter(q("presentation"))}

    # Every $(string.X) and $(presentation.X) anywhere in the ADMX resolves in the ADML.
    used_presentations = set()
    for element in admx.iter():
        for attribute, value in element.attrib.items():
            if not value.startswith("$("):
                continue
            match = REF.match(value)
            if not match:
                errors.append(f"{admx_path}: {element.tag} {attribute}={value!r} is not a reference")
                continue
            kind, ref = match.groups()
            if kind == "string" and ref not in strings:
                errors.append(f"{admx_path}: $(string.{ref}) is not in the ADML's string table")
            if kind == "presentation":
                used_presentations.add(ref)
                if ref not in presentations:
                    errors.append(f"{admx_path}: $(presentation.{ref}) is not in the ADML's presentation table")

    categories = {c.get("name"): c for c in admx.iter(q("category"))}
    if "TANWICK" not in categories or "Perdurix" not in categories:
        errors.append(f"{admx_path}: the categories TANWICK and Perdurix are not both there")
    else:
        parent = categories["Perdurix"].find(q("parentCategory"))
        if parent is None or parent.get("ref") != "TANWICK":
            errors.append(f"{admx_path}: the category Perdurix is not under TANWICK")

    # The value names the ADMX writes, and how.
    written = {}
    for policy in admx.iter(q("policy")):
        name = policy.get("name")
        if policy.get("key") != KEY:
            errors.append(f"{admx_path}: policy {name} writes below {policy.get('key')!r}, not {KEY!r}")
        if policy.get("class") != "Both":
            errors.append(f"{admx_path}: policy {name} is not for both the machine and the user")
        category = policy.find(q("parentCategory"))
        if category is None or category.get("ref") != "Perdurix":
            errors.append(f"{admx_path}: policy {name} is not in the category Perdurix")
        for value_name in filter(None, [policy.get("valueName")]):
            written[value_name] = ("policy", policy)
        elements = policy.find(q("elements"))
        element_ids = set()
        if elements is not None:
            for element in elements:
                element_ids.add(element.get("id"))
                written[element.get("valueName")] = (element.tag[len(NS) + 2:], element)
        presentation_ref = policy.get("presentation")
        if element_ids:
            match = REF.match(presentation_ref or "")
            shown = presentations.get(match.group(2)) if match else None
            if shown is None:
                errors.append(f"{admx_path}: policy {name} has elements but no presentation")
            else:
                refs = {control.get("refId") for control in shown if control.get("refId")}
                if refs != element_ids:
                    errors.append(f"{adml_path}: presentation of {name} shows {sorted(refs)}, "
                                  f"its elements are {sorted(element_ids)}")

    for name, kind in names.items():
        if name not in written:
            errors.append(f"{admx_path}: the program reads {name}, which no policy writes")
            continue
        form, element = written[name]
        if kind == "flag":
            ok = (form == "policy"
                  and element.find(f"{q('enabledValue')}/{q('decimal')}") is not None
                  and element.find(f"{q('enabledValue')}/{q('decimal')}").get("value") == "1"
                  and element.find(f"{q('disabledValue')}/{q('decimal')}") is not None
                  and element.find(f"{q('disabledValue')}/{q('decimal')}").get("value") == "0")
            if not ok:
                errors.append(f"{admx_path}: {name} is not an on/off policy writing decimal 1 and 0")
        elif kind == "period":
            if form != "decimal" or element.get("minValue") != "10" or element.get("maxValue") != "99999999":
                errors.append(f"{admx_path}: {name} is not a decimal from 10 to 99999999")
        elif kind == "text":
            if form != "text":
                errors.append(f"{admx_path}: {name} is not a text element")
    for name in written:
        if name not in names:
            errors.append(f"{admx_path}: the policy writes {name}, which the program does not read")
    for ref in presentations:
        if ref not in used_presentations:
            errors.append(f"{adml_path}: presentation {ref} belongs to no policy")
    return errors


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--names-from", required=True, help="the program that prints the names")
    parser.add_argument("--admx", required=True)
    parser.add_argument("--adml", required=True)
    arguments = parser.parse_args()
    output = subprocess.run([arguments.names_from], check=True, capture_output=True, text=True).stdout
    names = dict(line.split() for line in output.splitlines() if line.strip())
    if not names:
        print("the program named no policy values", file=sys.stderr)
        return 1
    errors = check(arguments.admx, arguments.adml, names)
    for error in errors:
        print(error, file=sys.stderr)
    print(f"{len(names)} values, {len(errors)} problems")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
