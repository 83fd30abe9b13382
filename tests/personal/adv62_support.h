// ADV-6-2 inventories checked with the packs they list, each package in a folder of its own.
#pragma once
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "tests/personal/szv_support.h"
#include "tests/support/package_folder.h"

namespace rovlak::test {

using Inv = InventoryBuilder;
using S61 = Szv61PackBuilder;

// A pack of 2010, first half-year, with its own pack number and persons.
inline S61 Pack61(int number, std::size_t persons = 2, std::size_t firstPerson = 0) {
  S61 b;
  b.Period("2010", "1").PackNumbers(number, 0).Persons(persons).FirstPerson(firstPerson);
  return b;
}
inline Inv Inventory() {
  Inv i;
  i.Period("2010", "1");
  return i;
}

class Adv62Test : public SzvPackTest {
 protected:
  // Writes the packs and the inventory into a folder of their own and runs the inventory check;
  // returns every finding of the call.
  std::vector<Finding> Run(const Inv& inv, std::initializer_list<const PackBuilder*> packs = {}) {
    folder = std::make_unique<PackageFolder>();
    for (const PackBuilder* p : packs) folder->Write(p->FileName(), p->Bytes());
    path = folder->Add(inv);
    LoadedPack file(path);
    ctx.ResultRegistry = NewMultiArray();
    ctx.PackageFacts = NewMultiArray();
    ctx.CheckedFiles.clear();
    result = CheckAdv62Inventory(ctx, path, file, true);
    return Findings(ctx);
  }
  // The findings of the inventory itself.
  static std::vector<std::string> Adv(const std::vector<Finding>& all) {
    std::vector<std::string> out;
    for (const Finding& f : all)
      if (f.group == "АДВ") out.push_back(f.text);
    return out;
  }
  MultiArrayPtr Facts() { return ctx.PackageFacts->Items("АДВ"); }
  MultiArrayPtr Summary(const char* key) { return ctx.ResultRegistry->Items("SUMMARY")->Items(key); }
  std::string Folder() const { return text::UpperCase(folder->Folder()); }

  std::unique_ptr<PackageFolder> folder;
  std::string path;
  bool result = false;
};

}  // namespace rovlak::test
