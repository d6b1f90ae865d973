#include <optional>
#include <vector>

#include "CalcTestSupport.h"

namespace {

class FakeTable : public ILookupTable {
 public:
  FakeTable(std::string name, double factor, bool offered = true)
      : Name(std::move(name)), Factor(factor), Offered(offered) {}
  std::string Name;
  double Factor;
  bool Offered;
  int Prepared = 0;
  std::optional<bool> Valid;  // unset: never told

  void PrepareTable() override { ++Prepared; }
  bool OfferedAsFunction() const override { return Offered; }
  std::string TableName() const override { return Name; }
  void SetInputValid(bool valid) override { Valid = valid; }
  double LookupValue(double x) override { return x * Factor; }
};

class DynamicFunctionTest : public CalcTest {
 protected:
  void Register(std::vector<FakeTable>& tables) {
    std::vector<ILookupTable*> list;
    for (auto& t : tables) list.push_back(&t);
    Engine.RegisterTableFunctions(list);
  }
};

TEST_F(DynamicFunctionTest, TableIsCalledByItsNameInAnyCase) {
  std::vector<FakeTable> tables{{"Temp", 10}, {"Hidden", 5, false}};
  Register(tables);
  EXPECT_EQ(tables[0].Prepared, 1);
  EXPECT_EQ(tables[1].Prepared, 1);
  EXPECT_EQ(tables[0].Valid, true);
  EXPECT_FALSE(tables[1].Valid.has_value());  // not offered: left alone

  SetChannel(1, 2);
  EXPECT_EQ(Calc("temp(#1) + TEMP (1)"), 30);
  EXPECT_EQ(Compile("hidden(1)")->Lex.Error, std::string(LexErrUnclassifiable));
  EXPECT_EQ(Compile("temp")->Parse.Error, std::string(ParseErrIncomplete));
  EXPECT_EQ(Compile("temp(1; 2)")->Parse.Error, std::string(ParseErrArgCount));
  // The name must end where the text's identifier ends.
  EXPECT_EQ(Compile("temp1(2)")->Lex.Error, std::string(LexErrUnclassifiable));
  EXPECT_EQ(Compile("temp_x(2)")->Lex.Error, std::string(LexErrUnclassifiable));
}

// Which of the named tables can be called, and which are shown valid, after registration.
TEST_F(DynamicFunctionTest, NameConflicts) {
  const struct {
    std::vector<const char*> Names;
    std::vector<bool> Callable;  // also the valid mark
  } cases[] = {
      {{"temp", "Temp"}, {false, false}},
      {{"temp", "Temp", "TEMP"}, {false, false, false}},
      {{"temperature", "temp"}, {false, false}},  // the new name begins a listed one
      {{"temp", "temperature"}, {true, true}},
      {{"tempa", "tempb", "temp"}, {false, false, false}},
      {{"a", "b", "a"}, {false, true, false}},
      {{"level", ""}, {true, false}},  // an empty name would match everywhere
      // Names are cut to 20 characters before they are compared.
      {{"averyveryverylongname1", "averyveryverylongname2"}, {false, false}},
  };
  for (const auto& c : cases) {
    std::vector<FakeTable> tables;
    for (const char* n : c.Names) tables.emplace_back(n, 2);
    Register(tables);
    for (size_t i = 0; i < tables.size(); ++i) {
      std::string what = std::string(c.Names[0]) + "... #" + std::to_string(i);
      EXPECT_EQ(tables[i].Valid, c.Callable[i]) << what;
      if (tables[i].Name.empty()) continue;
      std::string name = tables[i].Name.substr(0, MaxFunctionNameLength);
      bool callable = false;
      for (const auto& d : Engine.DynFunctions.Items()) callable |= d->Table == &tables[i];
      EXPECT_EQ(callable, c.Callable[i]) << what;
    }
  }
}

TEST_F(DynamicFunctionTest, BuiltinsAndOperatorsWinOverTableNames) {
  std::vector<FakeTable> tables{{"order", 2}, {"sine", 2}, {"abc", 2}};
  Register(tables);
  EXPECT_EQ(tables[0].Valid, true);
  EXPECT_FALSE(Compile("order(1)")->Ok());  // "or" is an operator
  EXPECT_FALSE(Compile("sine(1)")->Ok());   // "sin" comes first
  EXPECT_EQ(Calc("abc(4)"), 8);

  // An empty name is refused, so a text the lexer cannot read still ends in an error.
  std::vector<FakeTable> empty{{"", 1}};
  Register(empty);
  EXPECT_EQ(Compile("1 ? 2")->Lex.Error, std::string(LexErrUnclassifiable));
}

TEST_F(DynamicFunctionTest, CompiledProgramOutlivesARebuild) {
  std::vector<FakeTable> tables{{"gain", 3}};
  Register(tables);
  auto p = Compile("gain(2)");
  ASSERT_TRUE(p->Ok());
  std::vector<FakeTable> none;
  Register(none);
  EXPECT_TRUE(Engine.DynFunctions.Items().empty());
  EXPECT_EQ(Eval(*p), 6);
  EXPECT_FALSE(Compile("gain(2)")->Ok());
}

}  // namespace
